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
// In every edition, whether the text lexes or not:
// - a scan, which keeps no token, fails where lexing fails, with the same
//   error, or not at all;
// - lexing with groups folded (those that hold none of a few words) fails
//   in the same way, or gives the same trees at the same places once the
//   folded groups are read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

bool same_error(const std::optional<host::LexError>& a, const std::optional<host::LexError>& b) {
    if (!a || !b) return !a && !b;
    return a->message == b->message && a->offset == b->offset && a->end == b->end && a->position == b->position &&
           a->kind == b->kind;
}

// Whether the trees of two lexings of one text stand at the same places;
// they are the same trees.
bool same_places(const host::Arena& a, const fuzz::Nodes& x, const host::Arena& b, const fuzz::Nodes& y) {
    std::vector<std::pair<host::NodeId, host::NodeId>> pending;
    for (std::size_t i = 0; i < x.size(); ++i)
        pending.emplace_back(x[i], y[i]);
    while (!pending.empty()) {
        auto [p, q] = pending.back();
        pending.pop_back();
        const host::Node& m = a.node(p);
        const host::Node& n = b.node(q);
        std::optional<host::SpanRange> r = a.range(m.span), t = b.range(n.span);
        if (!r || !t || r->begin != t->begin || r->end != t->end) return false;
        if (m.kind <= CV_GROUP_NONE) {
            auto c = a.children(m);
            auto d = b.children(n);
            for (std::size_t i = 0; i < c.size(); ++i)
                pending.emplace_back(c[i], d[i]);
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const host::EditionName& edition : host::kEditions) {
        host::LexOptions options;
        options.edition = edition.edition;
        host::Arena first;
        host::Lexed lexed = host::lex(first, input, options);

        host::Scanned scanned = host::scan(input, options);
        if (!same_error(lexed.error, scanned.error))
            fail("a scan fails otherwise than lexing", edition.name, scanned.ok() ? "" : scanned.error->message,
                 lexed.ok() ? "" : lexed.error->message);
        host::LexOptions folding = options;
        folding.fold_unless = {"corvane", "keep", "a"};
        host::Arena folded;
        host::Lexed lexed_folded = host::lex(folded, input, folding);
        if (!same_error(lexed.error, lexed_folded.error))
            fail("lexing with folding fails otherwise", edition.name,
                 lexed_folded.ok() ? "" : lexed_folded.error->message, lexed.ok() ? "" : lexed.error->message);
        if (!lexed.ok()) continue;
        fuzz::Nodes top = fuzz::top_nodes(first, lexed.stream),
                    top_folded = fuzz::top_nodes(folded, lexed_folded.stream);
        std::string where;
        if (!fuzz::same_trees(first, top, folded, top_folded, &where))
            fail("lexing with folding gives other trees", edition.name, where, input);
        if (!same_places(first, top, folded, top_folded))
            fail("lexing with folding places the trees otherwise", edition.name, "", input);
        if (folded.failed()) fail("reading folded groups failed", edition.name, folded.failure(), input);

        std::string printed = host::print(first, lexed.stream);
        if (first.failed()) fail("printing failed", edition.name, first.failure(), printed);

        host::Arena second;
        host::Lexed again = host::lex(second, printed, options);
        if (!again.ok()) fail("the printed text does not lex", edition.name, again.error->message, printed);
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
