// Evaluating and dropping selectors. Apart from their parsing, so that the
// two halves compile side by side: the core's largest file was the longest
// step of a clean build.
#include "expr.hpp"

namespace corvane {

namespace {

// The value of a selector without operands; none for a combinator.
Optional<bool> eval_leaf(const Expr& e, const Version& version) {
    switch (e.kind) {
    case Expr::Stable: return version.channel.kind == Channel::Stable;
    case Expr::Beta: return version.channel.kind == Channel::Beta;
    case Expr::Nightly: return version.channel.kind == Channel::Nightly || version.channel.kind == Channel::Dev;
    case Expr::NightlyDate: return version.channel == Channel::nightly(e.date());
    case Expr::Since: return bound::partial_cmp(version, e.bound) != Ordering::Less;
    case Expr::Before: return bound::partial_cmp(version, e.bound) == Ordering::Less;
    case Expr::StableRelease:
        return version.channel.kind == Channel::Stable && version.minor == e.release().minor &&
               (!e.release().patch || version.patch == *e.release().patch);
    case Expr::Not:
    case Expr::Any:
    case Expr::All: break;
    }
    return none;
}

} // namespace

bool Expr::eval(const Version& version) const {
    // The combinators whose operands are being evaluated, each with the index
    // of its next operand.
    struct Frame {
        const Expr* combinator;
        size_t next;
    };
    Vec<Frame> stack;
    const Expr* e = this;
    for (;;) {
        bool value;
        // Down the first operands to a selector that has a value of its own.
        for (;;) {
            if (Optional<bool> leaf = eval_leaf(*e, version)) {
                value = *leaf;
                break;
            }
            if (e->operands.empty()) {
                value = e->kind == All;
                break;
            }
            stack.push_back({e, 1});
            e = &e->operands.front();
        }
        // Up while the value decides the combinator above it: `any` stops at
        // the first true operand, `all` at the first false one.
        for (;;) {
            if (stack.empty()) return value;
            Frame& top = stack.back();
            if (top.combinator->kind == Not) {
                value = !value;
                stack.pop_back();
                continue;
            }
            const Vec<Expr>& siblings = top.combinator->operands;
            if (value == (top.combinator->kind == Any) || top.next == siblings.size()) {
                stack.pop_back();
                continue;
            }
            e = &siblings[top.next++];
            break;
        }
    }
}

Expr::Expr(Expr&& other) noexcept = default;
Expr& Expr::operator=(Expr&& other) noexcept = default;

Expr::~Expr() {
    if (!operands.empty()) drop_operands();
}

void Expr::drop_operands() {
    // Leaves first, without recursion and without allocating (a destructor
    // must not, and the nodes hold all the memory there is to use): walk
    // down the last operands to a node whose last operand is a leaf, and
    // drop that leaf, which ends at once. The way back up is kept for the
    // deepest `kept` levels; above them it is found again from the top,
    // which deep selectors need once every `kept` levels.
    constexpr size_t kept = 256;
    Expr* path[kept];
    size_t depth = 0; // levels below this node
    size_t known = 0; // of them, the deepest ones `path` holds
    Expr* node = this;
    for (;;) {
        if (!node->operands.empty()) {
            Expr& last = node->operands.back();
            if (last.operands.empty()) {
                node->operands.pop_back();
                continue;
            }
            path[depth % kept] = node;
            ++depth;
            if (known < kept) ++known;
            node = &last;
            continue;
        }
        // A leaf now, which its parent drops next.
        if (depth == 0) return;
        if (known == 0) {
            node = this;
            depth = 0;
            continue;
        }
        --depth;
        --known;
        node = path[depth % kept];
    }
}

} // namespace corvane
