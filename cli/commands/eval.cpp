// `corvane eval SELECTOR…`: each selector decided for one compiler by the
// core's parser and evaluation, as `corvane::cfg!` would decide it there.
#include <ostream>

#include "commands/commands.hpp"
#include "report/json.hpp"
#include "use.hpp"
#include "uses/source.hpp"

namespace corvane::cli {

ExitStatus eval(const Plan& plan, Io io) {
    const Version& version = *plan.compiler;
    const std::vector<std::string>& selectors = plan.operands;
    const bool json = plan.style.json();
    host::Arena arena;
    std::vector<bool> holds;
    std::string records; // in JSON, one per selector, in their order
    bool malformed = false;
    auto refuse = [&](const Diagnostic& d, const std::string& selector) {
        malformed = true;
        if (!json) {
            io.err << render(d, io.color);
            return;
        }
        // The place is within the selector, which is no file.
        json::Record r = json::of(d);
        r.file.reset();
        r.selector = selector;
        records += json::line(r);
    };
    for (std::size_t i = 0; i < selectors.size(); ++i) {
        const std::string& text = selectors[i];
        arena.clear();
        std::string name = selectors.size() == 1 ? "<selector>" : "<selector " + std::to_string(i + 1) + ">";
        // A selector's tokens are the same in every edition.
        auto lexed = Source::lex(arena, name, text, host::Edition::E2021);
        if (!lexed.ok()) {
            refuse(lexed.error(), text);
            continue;
        }
        const Source& source = lexed.value();
        Host host(*arena.table());
        Result<use::Use> parsed = use::parse(host, CV_MACRO_CFG, {arena.stream_from(source.top())});
        if (!parsed.ok()) {
            // A selector that is wrong as a whole is marked from its first
            // token to its last, as the compiler marks the whole macro call.
            Range whole = source.range(source.top()).value_or(Range{0, text.size()});
            refuse(source.error(parsed.error(), whole, ""), text);
            continue;
        }
        bool h = parsed.value().holds(version);
        holds.push_back(h);
        if (json) records += json::line({{}, {}, {}, {}, text, h ? "true" : "false"});
    }
    if (json) io.out << records;
    if (malformed) return kMalformed;
    bool all = true;
    for (bool h : holds) {
        if (!json) io.out << (h ? "true" : "false") << "\n";
        all = all && h;
    }
    return all ? kOk : kFalse;
}

} // namespace corvane::cli
