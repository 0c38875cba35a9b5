// `corvane expand FILE`: the file as a given compiler's expansion leaves it.
#include <ostream>

#include "commands/commands.hpp"
#include "project/files.hpp"
#include "rewrite/expanded_file.hpp"
#include "uses/imports.hpp"

namespace corvane::cli {

ExitStatus expand(const Plan& plan, Io io) {
    const std::string& path = plan.operands[0];
    // A file whose package cannot say its edition is not read, as in check.
    const Expected<facts::Facts>& facts = plan.facts.at(path);
    if (!facts.ok()) {
        io.err << heading("error", facts.error().message, io.color);
        return kMalformed;
    }
    Expected<std::string> bytes = files::read(path);
    if (!bytes.ok()) {
        io.err << heading("error", bytes.error().message, io.color);
        return kMalformed;
    }
    // The names the package gives the crate (a renamed dependency too).
    const uses::Names prelude = uses::Names::prelude(facts.value().crate_names);
    // A file that names no crate holds no use: once rustc could lex it, it
    // is its own expansion, and its tokens need not be kept to know it.
    if (!uses::may_name_crate(bytes.value(), prelude)) {
        host::LexOptions lexing;
        lexing.edition = facts.value().edition;
        if (host::Scanned scanned = host::scan(bytes.value(), lexing); !scanned.ok()) {
            io.err << render(Source::failure(path, bytes.value(), *scanned.error), io.color);
            return kMalformed;
        }
        io.out << bytes.value();
        return kOk;
    }
    // Lexed in place (the bytes live as long as the arena), with the groups
    // that hold no use folded: they are written back as the file has them.
    host::Arena arena;
    auto lexed = Source::lex_in_place(arena, path, bytes.value(), facts.value().edition, uses::words_of_uses(prelude));
    if (!lexed.ok()) {
        io.err << render(lexed.error(), io.color);
        return kMalformed;
    }
    Expansion expanded = expand_source(arena, lexed.value(), *plan.compiler, prelude);
    bool errors = false;
    for (const Diagnostic& d : expanded.diagnostics) {
        io.err << render(d, io.color);
        errors = errors || d.level == "error";
    }
    io.out << expanded.text;
    return errors ? kMalformed : kOk;
}

} // namespace corvane::cli
