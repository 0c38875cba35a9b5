// The lexer and the printer over any text, in every edition the command
// lexes.
//
// Input: a Rust source file as it stands (the fixtures of cli/tests and
// tests/ui are the seeds). For each edition in which it lexes:
// - its printed text lexes again, in that edition, to the same trees: the
//   same tokens, delimiters, spacing and rawness;
// - printing those trees gives the same text again;
// - the compact and the invisible-showing printings, which need not lex
//   back, print without failing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lexer.hpp"
#include "printer.hpp"
#include "streams.hpp"

namespace {

using namespace corvane;

[[noreturn]] void fail(const char* what, std::string_view edition, std::string_view detail, std::string_view text) {
    std::fprintf(stderr, "%s (edition %.*s): %.*s\n--- printed:\n%.*s\n", what, int(edition.size()), edition.data(),
                 int(detail.size()), detail.data(), int(text.size()), text.data());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const host::EditionName& edition : host::kEditions) {
        host::LexOptions options;
        options.edition = edition.edition;
        host::Arena first;
        host::Lexed lexed = host::lex(first, input, options);
        if (!lexed.ok()) continue;
        std::string printed = host::print(first, lexed.stream);
        if (first.failed()) fail("printing failed", edition.name, first.failure(), printed);

        host::Arena second;
        host::Lexed again = host::lex(second, printed, options);
        if (!again.ok()) fail("the printed text does not lex", edition.name, again.error->message, printed);
        std::string where;
        if (!fuzz::same_trees(first, fuzz::top_nodes(first, lexed.stream), second,
                              fuzz::top_nodes(second, again.stream), &where))
            fail("the printed text lexes to other trees", edition.name, where, printed);
        std::string reprinted = host::print(second, again.stream);
        if (reprinted != printed) fail("printing twice gives another text", edition.name, reprinted, printed);

        host::PrintOptions compact;
        compact.compact = true;
        compact.show_invisible = true;
        host::print(first, lexed.stream, compact);
        if (first.failed()) fail("compact printing failed", edition.name, first.failure(), printed);
    }
    return 0;
}
