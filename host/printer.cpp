/*
 * Turns arena streams and trees back into source text. A printer walks the nodes with its own
 * stack, sorts each token or delimiter into a piece, and asks the spacing rules whether a space
 * goes between that piece and the one written before it. That previous piece is all the rules look
 * back on, so pieces must be passed in output order. The same rules serve other writers through
 * `leaf` and `space`, which keep no state and take the piece before as an argument.
 */
#include "printer.hpp"

#include "keywords.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace corvane::host {

namespace spacing {

namespace {

// The words the compact spacing keeps apart from a following `(` or `!`.
bool spaced_keyword(std::string_view w) {
    // A word that is not in the keyword table gives null and counts as an identifier; so does a
    // keyword marked `kGlued`, which lets `(` and `!` stick to it.
    const keywords::Keyword* k = keywords::find(w);
    return k && !(k->traits & keywords::kGlued);
}

// Asked only where the layout would otherwise put no space. A lone `/` before `/` or `*` needs no
// such check, because the rules for lone punctuation already space it.
bool slash_hazard(const Piece& a, const Piece& b) {
    // A joint `/` glued to `/` or `*` would open a comment.
    return a.ch == '/' && b.cls == Piece::Punct && (b.ch == '/' || b.ch == '*');
}

// `f (a , b)` shows the rule: nothing inside the delimiters, one space everywhere else. Joint
// punctuation is glued to whatever follows, so a joint `'` and `a` come out as `'a`.
bool plain_space(const Piece& a, const Piece& b) {
    if (a.cls == Piece::Open || b.cls == Piece::Close) return false;
    if (a.cls == Piece::Punct && a.joint) return slash_hazard(a, b);
    return true;
}

// The first rule that matches decides, so their order matters. Joint punctuation is tested before
// the delimiters, so it also sticks to a closing brace, which would otherwise get a space.
bool compact_space(const Piece& a, const Piece& b) {
    using C = Piece;
    if (a.cls == C::Punct && a.joint) return slash_hazard(a, b);
    // Braces have spaces inside, `{ x }`, but an empty pair stays `{}`; parentheses and brackets
    // have none.
    if (a.cls == C::Open) return a.delim == CV_GROUP_BRACE && b.cls != C::Close;
    if (b.cls == C::Close) return b.delim == CV_GROUP_BRACE;
    const bool a_word = a.cls == C::Ident || a.cls == C::Keyword;
    if (a_word && b.cls == C::Punct && b.ch == ':' && b.joint) return false;                         // `a::`
    if (a.path_tail && (b.cls == C::Ident || b.cls == C::Keyword)) return false;                     // `::b`
    if ((a_word || a.cls == C::Close) && b.cls == C::Punct && b.ch == ':' && !b.joint) return false; // `x: u8`
    if (a.cls == C::Punct && a.ch == '.' && b.cls != C::Punct) return false;
    if (b.cls == C::Punct && (b.ch == ',' || b.ch == ';' || b.ch == '.') && a.cls != C::Punct) return false;
    if (a.cls == C::Ident && b.cls == C::Punct && b.ch == '!') return false;
    // A keyword has its own class and so falls through to the space at the end: `f(x)` but `match
    // (x)`, if `match` is not marked as glued.
    if (a.cls == C::Ident && b.cls == C::Open && b.delim == CV_GROUP_PAREN) return false;
    if (a.cls == C::Punct && a.ch == '#' && b.cls == C::Open && b.delim == CV_GROUP_BRACKET) return false;
    if (a.cls == C::Punct && a.ch == '!' && b.cls == C::Open &&
        (b.delim == CV_GROUP_BRACKET || b.delim == CV_GROUP_PAREN))
        return false;
    return true;
}

// Delimiters come before the joint test here, unlike in the compact rules, so `{` and `}` keep
// their inner spaces whatever the punctuation beside them.
bool source_space(const Piece& a, const Piece& b) {
    using C = Piece;
    if (a.cls == C::Open) return a.delim == CV_GROUP_BRACE && b.cls != C::Close;
    if (b.cls == C::Close) return b.delim == CV_GROUP_BRACE;
    if (a.cls == C::Punct && (a.joint || a.path_tail)) return slash_hazard(a, b);
    // Literals count as words here. Opening delimiters have already returned, and `space` answers
    // for an empty predecessor before it gets this far.
    const bool a_word = a.cls != C::Punct && a.cls != C::Open && a.cls != C::Close;
    // Glued to what precedes them, but for a `:` after a lone `:`, which would
    // read as `::`.
    if (b.cls == C::Punct && (b.ch == ',' || b.ch == ';' || b.ch == ':'))
        return b.ch == ':' && a.cls == C::Punct && a.ch == ':';
    if (a.cls == C::Punct && a.ch == '#' && b.cls == C::Open) return false;
    if (a.cls == C::Punct && a.ch == '!' && b.cls == C::Open && b.delim != CV_GROUP_BRACE) return false;
    if (a_word && b.cls == C::Open && b.delim == CV_GROUP_PAREN) return false;
    if (a_word && b.cls == C::Punct && b.ch == '!') return false;
    return true;
}

} // namespace

// Only for tokens: every kind other than identifier and punctuation becomes a literal, so groups
// must go through `open` and `close`.
Piece leaf(const Node& node, const Piece& before, Layout layout) {
    Piece p;
    switch (node.kind) {
    case CV_IDENT:
        // A raw identifier is never a keyword, whatever its text. Only the compact layout tells
        // keywords apart; the others space them as identifiers.
        p.cls = layout == Layout::Compact && !node.raw && spaced_keyword(std::string_view(node.text, node.len))
                    ? Piece::Keyword
                    : Piece::Ident;
        break;
    case CV_PUNCT:
        p.cls = Piece::Punct;
        p.ch = static_cast<char>(node.ch);
        p.joint = node.spacing == CV_JOINT;
        // Looks one piece back, so `before` has to be the piece really written last; for `a::b`
        // the second `:` finds a joint `:` there.
        p.path_tail = p.ch == ':' && before.cls == Piece::Punct && before.ch == ':' && before.joint;
        break;
    default: p.cls = Piece::Literal; break;
    }
    return p;
}

bool space(const Piece& before, const Piece& after, Layout layout) {
    if (before.cls == Piece::Nothing) return false;
    switch (layout) {
    case Layout::Plain: return plain_space(before, after);
    case Layout::Compact: return compact_space(before, after);
    case Layout::Source: return source_space(before, after);
    }
    return true;
}

} // namespace spacing

namespace {

using spacing::Piece;

class Printer {
public:
    // Keeps references to both arguments, which must outlive the printer.
    Printer(const Arena& arena, const PrintOptions& options)
        : arena_(arena), options_(options),
          layout_(options.compact ? spacing::Layout::Compact : spacing::Layout::Plain) {}

    void run(std::span<const NodeId> head, std::span<const NodeId> tail);
    std::string take() { return std::move(out_); }

private:
    void emit(const Piece& piece, std::string_view text);
    static const char* open_text(std::uint8_t delim) {
        // Indexed by the group kind, so the order has to follow the `CV_GROUP_` values;
        // `close_text` relies on the same order.
        static const char* const kOpen[] = {"(", "{", "[", "\u00AB"};
        return kOpen[delim];
    }
    static const char* close_text(std::uint8_t delim) {
        static const char* const kClose[] = {")", "}", "]", "\u00BB"};
        return kClose[delim];
    }

    struct Frame {
        // The frame does not own the ids it points at; they must stay in place until it is popped.
        const NodeId* it;
        const NodeId* end;
        bool closes; // emit the closing delimiter when done
        std::uint8_t delim;
    };

    const Arena& arena_;
    const PrintOptions& options_;
    spacing::Layout layout_;
    std::string out_;
    Piece prev_;
};

void Printer::emit(const Piece& piece, std::string_view text) {
    if (spacing::space(prev_, piece, layout_)) out_ += ' ';
    out_ += text;
    prev_ = piece;
}

void Printer::run(std::span<const NodeId> head, std::span<const NodeId> tail) {
    std::vector<Frame> stack;
    // The tail goes in first because the stack is read from its top: the head is printed whole
    // before it.
    stack.push_back({tail.data(), tail.data() + tail.size(), false, 0});
    stack.push_back({head.data(), head.data() + head.size(), false, 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.it == f.end) {
            if (f.closes) {
                // Copied out because popping the frame ends the life of `f`.
                std::uint8_t delim = f.delim;
                stack.pop_back();
                emit(spacing::close(delim), close_text(delim));
            } else {
                stack.pop_back();
            }
            continue;
        }
        // Steps past the node before a child frame is pushed. The push may move the stack's
        // storage and leave `f` dangling, and the parent must go on after the group when the child
        // is done.
        const Node& n = arena_.node(*f.it++);
        switch (n.kind) {
        case CV_IDENT: {
            std::string_view text(n.text, n.len);
            Piece p = spacing::leaf(n, prev_, layout_);
            if (n.raw) {
                std::string raw = "r#";
                raw += text;
                emit(p, raw);
            } else {
                emit(p, text);
            }
            break;
        }
        case CV_PUNCT: {
            Piece p = spacing::leaf(n, prev_, layout_);
            emit(p, std::string_view(&p.ch, 1));
            break;
        }
        case CV_LITERAL: emit(spacing::leaf(n, prev_, layout_), std::string_view(n.text, n.len)); break;
        default: {
            auto children = arena_.children(n);
            // A hidden group writes no piece, so its contents are spaced against its neighbours as
            // if the group were not there.
            bool shown = n.kind != CV_GROUP_NONE || options_.show_invisible;
            if (shown) emit(spacing::open(n.kind), open_text(n.kind));
            stack.push_back({children.data(), children.data() + children.size(), shown, n.kind});
            break;
        }
        }
    }
}

} // namespace

std::string print(const Arena& arena, cv_stream stream, const PrintOptions& options) {
    auto view = arena.view(stream);
    if (!view) return {};
    Printer p(arena, options);
    p.run(view->head, view->tail);
    return p.take();
}

std::string print_tree(const Arena& arena, cv_tree tree, const PrintOptions& options) {
    NodeId node = arena.node_of(tree);
    if (!node) return {};
    Printer p(arena, options);
    // The tree is printed as a head of one node with an empty tail; the span points at the local
    // `node`, which lives through the call.
    p.run({&node, 1}, {});
    return p.take();
}

} // namespace corvane::host
