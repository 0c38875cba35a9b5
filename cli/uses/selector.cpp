/*
 * Rebuilds the text of a use's selector from the source range of its arguments, adding the macro's
 * name back where the name is part of the selector.
 */
#include "uses/selector.hpp"

#include <algorithm>
#include <vector>

#include "macros.hpp"
#include "uses/tokens.hpp"

namespace corvane::cli::uses {

std::optional<std::string> selector_of(const host::Arena& arena, const Source& source, const Record& use) {
    if (use.macro && macros::of(*use.macro).form == corvane::Form::Nested) return std::nullopt;
    std::span<const host::NodeId> args = use.arguments();
    if (use.form == Form::Attribute && use.is(CV_MACRO_ATTR)) {
        // Only top-level trees are searched, so a comma inside a parenthesised selector does not
        // end it: `any(a, b), inline` gives `any(a, b)`. With no comma, all the arguments are
        // kept.
        auto comma =
            std::find_if(args.begin(), args.end(), [&](host::NodeId n) { return tokens::is_punct(arena, n, ','); });
        args = args.first(static_cast<std::size_t>(comma - args.begin()));
    }
    std::string written;
    if (std::optional<Range> r = source.range(args))
        written = one_line(source.text().substr(r->begin, r->end - r->begin));
    if (use.form == Form::Macro || use.is(CV_MACRO_ATTR)) return written;
    if (!use.holder) return std::string(use.name);
    return std::string(use.name) + "(" + written + ")";
}

} // namespace corvane::cli::uses
