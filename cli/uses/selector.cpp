#include "uses/selector.hpp"

#include <algorithm>
#include <vector>

#include "macros.hpp"

namespace corvane::cli::uses {

std::optional<std::string> selector_of(const host::Arena& arena, const Source& source, const Record& use) {
    if (use.macro && macros::of(*use.macro).form == corvane::Form::Nested) return std::nullopt;
    std::span<const host::NodeId> args = use.arguments();
    if (use.form == Form::Attribute && use.is(CV_MACRO_ATTR)) {
        auto comma = std::find_if(args.begin(), args.end(), [&](host::NodeId n) {
            const host::Node& node = arena.node(n);
            return node.kind == CV_PUNCT && node.ch == ',';
        });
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
