// `corvane eval SELECTOR…`: each selector decided for one compiler by the
// core's parser and evaluation, as `corvane::cfg!` would decide it there.
#include <ostream>

#include "commands.hpp"
#include "source.hpp"
#include "toolchain.hpp"
#include "use.hpp"

namespace corvane::cli {

int eval(const Options& options, Io io) {
    if (options.operands.empty()) {
        io.err << "error: `corvane eval` needs a selector: corvane eval 'since(1.70)' [--rustc VERSION]\n";
        return kUsage;
    }
    Expected<Version> version = toolchain::resolve(options.rustc ? &*options.rustc : nullptr, io.in);
    if (!version.ok()) {
        io.err << "error: " << version.error().message << "\n";
        return kUsage;
    }
    host::Arena arena;
    std::vector<bool> holds;
    bool malformed = false;
    for (std::size_t i = 0; i < options.operands.size(); ++i) {
        const std::string& text = options.operands[i];
        arena.clear();
        std::string name = options.operands.size() == 1 ? "<selector>" : "<selector " + std::to_string(i + 1) + ">";
        auto lexed = Source::lex(arena, name, text);
        if (auto* d = std::get_if<Diagnostic>(&lexed)) {
            io.err << render(*d);
            malformed = true;
            continue;
        }
        const Source& source = std::get<Source>(lexed);
        Host host(*arena.table());
        Result<use::Use> parsed = use::parse(host, CV_MACRO_CFG, {arena.stream_from(source.top())});
        if (!parsed.ok()) {
            // A selector that is wrong as a whole is marked from its first
            // token to its last, as the compiler marks the whole macro call.
            Range whole = source.range(source.top()).value_or(Range{0, text.size()});
            io.err << render(source.error(parsed.error(), whole, ""));
            malformed = true;
            continue;
        }
        holds.push_back(parsed.value().holds(version.value()));
    }
    if (malformed) return kMalformed;
    bool all = true;
    for (bool h : holds) {
        io.out << (h ? "true" : "false") << "\n";
        all = all && h;
    }
    return all ? kOk : kFalse;
}

} // namespace corvane::cli
