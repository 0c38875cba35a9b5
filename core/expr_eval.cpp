// Evaluating and dropping selectors. Apart from their parsing, so that the
// two halves compile side by side: the core's largest file was the longest
// step of a clean build.
#include "expr.hpp"

#include <optional>

namespace corvane {

namespace {

template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// The value of a selector without operands; nullopt for a combinator.
std::optional<bool> eval_leaf(const Expr& e, const Version& version) {
    return std::visit(
        Overloaded{
            [&](const Expr::Stable&) -> std::optional<bool> { return version.channel.kind == Channel::Stable; },
            [&](const Expr::Beta&) -> std::optional<bool> { return version.channel.kind == Channel::Beta; },
            [&](const Expr::Nightly&) -> std::optional<bool> {
                return version.channel.kind == Channel::Nightly || version.channel.kind == Channel::Dev;
            },
            [&](const Expr::NightlyDate& n) -> std::optional<bool> {
                return version.channel == Channel::nightly(n.date);
            },
            [&](const Expr::Since& s) -> std::optional<bool> { return bound::partial_cmp(version, s.bound) >= 0; },
            [&](const Expr::Before& b) -> std::optional<bool> { return bound::partial_cmp(version, b.bound) < 0; },
            [&](const Expr::StableRelease& s) -> std::optional<bool> {
                return version.channel.kind == Channel::Stable && version.minor == s.release.minor &&
                       (!s.release.patch || version.patch == *s.release.patch);
            },
            [](const auto&) -> std::optional<bool> { return std::nullopt; },
        },
        e.node);
}

// The operands of `any` or `all`.
const std::vector<Expr>& list(const Expr& e) {
    if (const auto* any = std::get_if<Expr::Any>(&e.node)) return any->operands;
    return std::get<Expr::All>(e.node).operands;
}

} // namespace

bool Expr::eval(const Version& version) const {
    // The combinators whose operands are being evaluated, each with the index
    // of its next operand.
    struct Frame {
        const Expr* combinator;
        std::size_t next;
    };
    std::vector<Frame> stack;
    const Expr* e = this;
    for (;;) {
        bool value;
        // Down the first operands to a selector that has a value of its own.
        for (;;) {
            if (std::optional<bool> leaf = eval_leaf(*e, version)) {
                value = *leaf;
                break;
            }
            if (const auto* n = std::get_if<Not>(&e->node)) {
                stack.push_back({e, 1});
                e = n->operand.get();
                continue;
            }
            const std::vector<Expr>& operands = list(*e);
            if (operands.empty()) {
                value = std::holds_alternative<All>(e->node);
                break;
            }
            stack.push_back({e, 1});
            e = &operands.front();
        }
        // Up while the value decides the combinator above it: `any` stops at
        // the first true operand, `all` at the first false one.
        for (;;) {
            if (stack.empty()) return value;
            Frame& top = stack.back();
            if (std::holds_alternative<Not>(top.combinator->node)) {
                value = !value;
                stack.pop_back();
                continue;
            }
            const std::vector<Expr>& operands = list(*top.combinator);
            if (value == std::holds_alternative<Any>(top.combinator->node) || top.next == operands.size()) {
                stack.pop_back();
                continue;
            }
            e = &operands[top.next++];
            break;
        }
    }
}

Expr::Expr(Expr&&) noexcept = default;
Expr& Expr::operator=(Expr&&) noexcept = default;

Expr::~Expr() {
    // Leaves own nothing, and so do the moved-from nodes parsing leaves
    // behind: nearly every node ends here.
    if (!std::holds_alternative<Not>(node) && !std::holds_alternative<Any>(node) && !std::holds_alternative<All>(node))
        return;
    // Moves the operands out before this node goes, level by level; each
    // moved-out node then dies with no operands left to recurse into.
    std::vector<Expr> pending;
    auto take_operands = [&pending](Expr& e) {
        if (auto* n = std::get_if<Not>(&e.node)) {
            if (n->operand) pending.push_back(std::move(*n->operand));
            n->operand.reset();
        } else if (auto* a = std::get_if<Any>(&e.node)) {
            for (Expr& operand : a->operands)
                pending.push_back(std::move(operand));
            a->operands.clear();
        } else if (auto* l = std::get_if<All>(&e.node)) {
            for (Expr& operand : l->operands)
                pending.push_back(std::move(operand));
            l->operands.clear();
        }
    };
    take_operands(*this);
    while (!pending.empty()) {
        Expr last = std::move(pending.back());
        pending.pop_back();
        take_operands(last);
    }
}

} // namespace corvane
