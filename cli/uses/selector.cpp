#include "uses/selector.hpp"

#include <algorithm>
#include <vector>

#include "macros.hpp"
#include "uses/tokens.hpp"

namespace corvane::cli::uses {

std::optional<std::string> selector_of(const host::Arena& arena, const Source& source, const Use& use) {
    std::optional<cv_macro> m = macros::find(use.name);
    if (m && macros::of(*m).form == corvane::Form::Nested) return std::nullopt;
    std::vector<host::NodeId> args = arguments(arena, use);
    if (use.form == Form::Attribute && use.name == "attr") {
        auto comma =
            std::find_if(args.begin(), args.end(), [&](host::NodeId n) { return tokens::is_punct(arena, n, ','); });
        args.erase(comma, args.end());
    }
    std::string written;
    if (std::optional<Range> r = source.range(args))
        written = one_line(source.text().substr(r->begin, r->end - r->begin));
    if (use.form == Form::Macro || use.name == "attr") return written;
    if (!use.holder) return std::string(use.name);
    return std::string(use.name) + "(" + written + ")";
}

} // namespace corvane::cli::uses
