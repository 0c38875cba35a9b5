// `corvane expand FILE`: the file as a given compiler's expansion leaves it.
#include <ostream>

#include "commands/commands.hpp"
#include "project/edition.hpp"
#include "project/files.hpp"
#include "project/toolchain.hpp"
#include "rewrite/expanded_file.hpp"

namespace corvane::cli {

int expand(const Options& options, Io io) {
    if (options.operands.size() != 1) {
        io.err << heading("error", "`corvane expand` takes one file: corvane expand FILE --rustc VERSION", io.color);
        return kUsage;
    }
    Expected<Version> version = toolchain::resolve(options.rustc ? &*options.rustc : nullptr, io.in);
    if (!version.ok()) {
        io.err << heading("error", version.error().message, io.color);
        return kUsage;
    }
    const std::string& path = options.operands[0];
    Expected<std::string> bytes = files::read(path);
    if (!bytes.ok()) {
        io.err << heading("error", bytes.error().message, io.color);
        return kMalformed;
    }
    Expected<host::Edition> edition = edition::Resolver(options.edition).for_file(path);
    if (!edition.ok()) {
        io.err << heading("error", edition.error().message, io.color);
        return kUsage;
    }
    host::Arena arena;
    auto lexed = Source::lex(arena, path, bytes.value(), edition.value());
    if (auto* d = std::get_if<Diagnostic>(&lexed)) {
        io.err << render(*d, io.color);
        return kMalformed;
    }
    Expansion expanded = expand_source(arena, std::get<Source>(lexed), version.value());
    if (!expanded.internal_error.empty()) {
        io.err << heading("error", "internal error of corvane: " + expanded.internal_error, io.color);
        return kMalformed;
    }
    bool errors = false;
    for (const Diagnostic& d : expanded.diagnostics) {
        io.err << render(d, io.color);
        errors = errors || d.level == "error";
    }
    io.out << expanded.text;
    return errors ? kMalformed : kOk;
}

} // namespace corvane::cli
