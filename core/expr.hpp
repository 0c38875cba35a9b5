// Selectors: the parsed tree, its parser and its evaluation against a
// compiler version.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "bound.hpp"
#include "box.hpp"
#include "date.hpp"
#include "error.hpp"
#include "iter.hpp"
#include "release.hpp"
#include "version.hpp"

namespace corvane {

struct Expr;

namespace expr_node {
struct Stable {};
struct Beta {};
struct Nightly {};
struct NightlyDate {
    Date date;
};
struct Since {
    Bound bound;
};
struct Before {
    Bound bound;
};
struct StableRelease {
    Release release;
};
struct Not {
    Box<Expr> operand;
};
struct Any {
    std::vector<Expr> operands;
};
struct All {
    std::vector<Expr> operands;
};
} // namespace expr_node

// A parsed selector. Each node owns its operands; the tree is built once by
// the parser and only read afterwards.
struct Expr {
    using Stable = expr_node::Stable;
    using Beta = expr_node::Beta;
    using Nightly = expr_node::Nightly;
    using NightlyDate = expr_node::NightlyDate;
    using Since = expr_node::Since;
    using Before = expr_node::Before;
    using StableRelease = expr_node::StableRelease;
    using Not = expr_node::Not;
    using Any = expr_node::Any;
    using All = expr_node::All;

    using Node = std::variant<Stable, Beta, Nightly, NightlyDate, Since, Before, StableRelease, Not, Any, All>;

    Node node;

    template <class Variant>
    requires std::is_constructible_v<Node, Variant&&> Expr(Variant&& variant) : node(std::forward<Variant>(variant)) {}
    // Out of line, like the destructor: the variant's machinery is then
    // compiled once, not in every file that passes selectors around.
    Expr(Expr&&) noexcept;
    Expr& operator=(Expr&&) noexcept;
    // Takes the tree apart without recursion: selectors nest as deep as the
    // compiler's parser allows, and macros run on the compiler's stack.
    ~Expr();

    // Evaluated with an explicit stack, for the same reason.
    bool eval(const Version& version) const;
};

namespace expr {

// Exactly one selector; what follows it is left for the caller.
Result<Expr> parse(IterImpl& cursor);
// A selector whose first token, `keyword`, was just read from `cursor`.
Result<Expr> parse_keyword(Tree keyword, IterImpl& cursor);

Result<Expr> parse_stable(IterImpl& cursor);
Result<Expr> parse_nightly(IterImpl& cursor);
Result<Expr> parse_since(Tree keyword, IterImpl& cursor);
Result<Expr> parse_before(Tree keyword, IterImpl& cursor);
Result<Expr> parse_not(Tree keyword, IterImpl& cursor);
Result<Expr> parse_any(Tree keyword, IterImpl& cursor);
Result<Expr> parse_all(Tree keyword, IterImpl& cursor);
// Selectors separated by commas, one trailing comma allowed, up to the end.
Result<std::vector<Expr>> parse_comma_separated(IterImpl& cursor);

} // namespace expr
} // namespace corvane
