#include "extent.hpp"

#include "keywords.hpp"

namespace corvane::extent {

namespace {

using Trees = Slice<const cv_token>;

bool is_punct(Trees t, size_t i) { return i < t.size() && t[i].kind == CV_PUNCT; }

bool is_ident(Trees t, size_t i) { return i < t.size() && t[i].kind == CV_IDENT; }

bool is_group(Trees t, size_t i) { return i < t.size() && t[i].kind <= CV_GROUP_NONE; }

bool is_group(Trees t, size_t i, cv_kind kind) { return i < t.size() && t[i].kind == static_cast<uint32_t>(kind); }

bool is_brace(Trees t, size_t i) { return is_group(t, i, CV_GROUP_BRACE); }

bool one_of(Str w, Slice<const Str> words) {
    for (Str k : words)
        if (k == w) return true;
    return false;
}
// Of one body for every list: a function per length of list was compiled
// otherwise, each the same loop.
template <size_t N> CORVANE_INLINE bool one_of(Str w, const Str (&words)[N]) { return one_of(w, {words, N}); }

// Words that begin or continue an expression rather than name a value: a
// brace or parenthesis after one is no struct expression or call.
bool is_keyword(Str w) { return keywords::has(w, keywords::kBeforeOperand); }

// The `>` at i belongs to `->` or `=>`.
bool arrow_at(Trees t, size_t i) { return punct(t, i, '>') && i > 0 && (punct(t, i - 1, '-') || punct(t, i - 1, '=')); }

// `=>` at i and i + 1.
bool fat_arrow(Trees t, size_t i) { return punct(t, i, '=') && punct(t, i + 1, '>'); }

// `::` ends right before i.
bool path_sep_before(Trees t, size_t i) { return i >= 2 && punct(t, i - 1, ':') && punct(t, i - 2, ':'); }

// An `=` that gives a value, not one of `==`, `!=`, `<=`, `>=`, `=>`, `+=`…
// `after_closing` says that the `>` before it closed generics (`T<u8> =`).
bool assignment_at(Trees t, size_t i, bool after_closing = false) {
    if (!punct(t, i, '=') || punct(t, i + 1, '=') || punct(t, i + 1, '>')) return false;
    if (i == 0 || !is_punct(t, i - 1)) return true;
    char before = t[i - 1].text.ptr[0];
    if (before == '>' && after_closing) return true;
    static constexpr char kJoined[] = "=!<>+-*/%^&|";
    for (char c : Str(kJoined))
        if (c == before) return false;
    return true;
}

// An expression may begin at trees[i]: the node begins there, or an operator,
// an opening word or a separator stands before it.
bool expression_starts(Trees t, size_t from, size_t i) {
    if (i == from) return true;
    if (is_punct(t, i - 1)) return !punct(t, i - 1, '?');
    static constexpr Str kOpening[] = {"return", "move", "in", "break", "yield", "static", "async", "else"};
    return one_of(word(t, i - 1), kOpening);
}

// Past a closure's head that begins with the `|` at trees[i]: its parameters
// and, when it has one, its return type up to the block that must follow.
size_t closure_head_end(Trees t, size_t i, size_t end) {
    size_t j = i + 1;
    if (!punct(t, j, '|')) {
        int angles = 0;
        for (; j < end; ++j) {
            if (punct(t, j, '<')) {
                ++angles;
            } else if (punct(t, j, '>') && !arrow_at(t, j)) {
                if (angles > 0) --angles;
            } else if (punct(t, j, '|') && angles == 0) {
                break;
            }
        }
    }
    if (j >= end) return end;
    ++j; // the closing `|`
    if (punct(t, j, '-') && punct(t, j + 1, '>')) {
        int angles = 0;
        for (j += 2; j < end; ++j) {
            if (punct(t, j, '<')) {
                ++angles;
            } else if (punct(t, j, '>') && !arrow_at(t, j)) {
                if (angles > 0) --angles;
            } else if (is_brace(t, j) && angles == 0) {
                break;
            }
        }
    }
    return j;
}

enum class Mode : uint8_t {
    Type,       // every `<` opens generics
    Expression, // a `<` opens them after `::`, `as`, or where an expression begins
};

// The comma that ends the list element beginning at trees[from]: the next one
// at its level, past generics and a closure's parameters; `end` when none.
size_t comma_at(Trees t, size_t from, size_t end, Mode mode) {
    int angles = 0;
    bool after_as = false;
    for (size_t i = from; i < end; ++i) {
        if (t[i].kind == CV_IDENT) {
            if (word(t, i) == "as") after_as = true;
            continue;
        }
        if (t[i].kind != CV_PUNCT) continue;
        char c = t[i].text.len == 1 ? t[i].text.ptr[0] : '\0';
        if (c == ',' && angles == 0) return i;
        if (c == '<') {
            bool opens = angles > 0 || mode == Mode::Type || path_sep_before(t, i) ||
                         (after_as && is_ident(t, i - 1)) || expression_starts(t, from, i);
            if (opens)
                ++angles;
            else if (punct(t, i + 1, '<') || punct(t, i + 1, '='))
                ++i; // `<<`, `<=`
        } else if (c == '>') {
            if (!arrow_at(t, i) && angles > 0) --angles;
        } else if (c == '|' && mode == Mode::Expression && angles == 0) {
            if (expression_starts(t, from, i))
                i = closure_head_end(t, i, end) - 1;
            else if (punct(t, i + 1, '|'))
                ++i; // `||`
        } else if (c != ':' && c != '&' && c != '*') {
            after_as = false;
        }
    }
    return end;
}

// Past the first `;` at the level, or `end`.
size_t semicolon_end(Trees t, size_t from, size_t end) {
    for (size_t i = from; i < end; ++i)
        if (punct(t, i, ';')) return i + 1;
    return end;
}

// The body of `if`, `while`, `match` or `for` whose head begins at trees[from]:
// the first brace group at the level that stands in no pattern (a pattern
// follows `let` up to its `=`, and `for` up to `in`).
Optional<size_t> head_body(Trees t, size_t from, size_t end, bool is_for) {
    bool pattern = is_for;
    for (size_t i = from; i < end; ++i) {
        Str w = word(t, i);
        if (is_for && pattern && w == "in") {
            pattern = false;
        } else if (w == "let") {
            pattern = true;
        } else if (pattern && !is_for && assignment_at(t, i)) {
            pattern = false;
        } else if (is_brace(t, i) && !pattern) {
            return i;
        } else if (punct(t, i, ';')) {
            return none;
        }
    }
    return none;
}

// `'label:` at trees[i].
bool label_at(Trees t, size_t i) { return punct(t, i, '\'') && is_ident(t, i + 1) && punct(t, i + 2, ':'); }

// Past the block-like expression that begins at trees[k] (a block, `unsafe`
// or `const` block, a loop, `match`, or an `if` with its `else` chain), or
// none when none begins there.
Optional<size_t> block_like_end(Trees t, size_t k, size_t end) {
    if (is_brace(t, k)) return k + 1;
    Str w = word(t, k);
    if ((w == "unsafe" || w == "const" || w == "loop") && is_brace(t, k + 1)) return k + 2;
    if (w != "while" && w != "for" && w != "match" && w != "if") return none;
    Optional<size_t> body = head_body(t, k + 1, end, w == "for");
    if (!body) return none;
    size_t e = *body + 1;
    if (w != "if") return e;
    while (word(t, e) == "else") {
        if (is_brace(t, e + 1)) return e + 2;
        if (word(t, e + 1) != "if") return e;
        body = head_body(t, e + 2, end, false);
        if (!body) return e;
        e = *body + 1;
    }
    return e;
}

// Past the path `a::b::c` that begins at trees[i] (a leading `::` allowed).
size_t path_end(Trees t, size_t i) {
    if (punct(t, i, ':') && punct(t, i + 1, ':')) i += 2;
    while (is_ident(t, i)) {
        ++i;
        if (!(punct(t, i, ':') && punct(t, i + 1, ':') && is_ident(t, i + 2))) break;
        i += 2;
    }
    return i;
}

// The group of the macro call `path!(…)` that begins at trees[i], or of
// `macro_rules! name {…}`.
Optional<size_t> macro_call_group(Trees t, size_t i) {
    size_t p = path_end(t, i);
    if (p == i || !punct(t, p, '!')) return none;
    size_t g = p + 1;
    if (is_ident(t, g) && word(t, i) == "macro_rules") ++g;
    if (!is_group(t, g) || is_group(t, g, CV_GROUP_NONE)) return none;
    return g;
}

// Past the visibility and qualifiers of an item that begins at trees[at].
size_t skip_qualifiers(Trees t, size_t at, size_t end) {
    // `const` qualifies a function; before a name it is the item's keyword.
    static constexpr Str kAfterConst[] = {"fn", "unsafe", "async", "extern"};
    while (at < end) {
        Str w = word(t, at);
        if (w == "pub") {
            ++at;
            if (is_group(t, at, CV_GROUP_PAREN)) ++at;
        } else if (w == "unsafe" || w == "async" || w == "default" || w == "safe" ||
                   (w == "const" && one_of(word(t, at + 1), kAfterConst))) {
            ++at;
        } else if (w == "extern" && at + 1 < end && t[at + 1].kind == CV_LITERAL) {
            // `extern "C" fn`: the keyword that follows says what it is.
            if (word(t, at + 2) == "fn" || word(t, at + 2) == "unsafe") {
                at += 2;
            } else {
                break;
            }
        } else {
            break;
        }
    }
    return at;
}

// Whether an item (not an expression) begins at trees[at] in a block.
bool item_starts(Trees t, size_t at, size_t end) {
    size_t key = skip_qualifiers(t, at, end);
    if (key > at && word(t, at) == "pub") return true;
    Str w = word(t, key);
    static constexpr Str kItems[] = {"fn", "struct", "enum", "trait", "impl", "mod", "use", "type", "extern"};
    if (one_of(w, kItems)) return true;
    // Words that also name values or begin expressions.
    if (w == "const" || w == "static") return is_ident(t, key + 1) && word(t, key + 1) != "move";
    if (w == "union") return is_ident(t, key + 1);
    if (w == "auto") return word(t, key + 1) == "trait";
    return false;
}

struct NodeEnd {
    size_t end;
    Place place;
};

// A macro call among items or statements, when one begins at trees[at].
Optional<NodeEnd> macro_call(Trees t, size_t at, size_t end) {
    Optional<size_t> g = macro_call_group(t, at);
    if (!g) return none;
    size_t e = *g + 1;
    if (punct(t, e, ';')) return NodeEnd{e + 1, Place::MacroCall};
    if (is_brace(t, *g) || e == end) return NodeEnd{e, Place::MacroCall};
    return none; // an expression goes on: `vec![1].len()`
}

NodeEnd item_node(Trees t, size_t at, size_t end) {
    size_t key = skip_qualifiers(t, at, end);
    if (word(t, key) == "mod" && is_ident(t, key + 1) && punct(t, key + 2, ';')) return {key + 3, Place::FileModule};
    size_t e = item_end(t, at);
    return {e < end ? e : end, Place::Item};
}

NodeEnd statement(Trees t, size_t at, size_t end) {
    if (at == end) return {end, Place::Statement};
    if (punct(t, at, ';')) return {at + 1, Place::Statement};
    size_t k = label_at(t, at) ? at + 3 : at;
    if (Optional<size_t> e = block_like_end(t, k, end)) {
        if (punct(t, *e, '.') || punct(t, *e, '?')) return {semicolon_end(t, *e, end), Place::Statement};
        return {punct(t, *e, ';') ? *e + 1 : *e, Place::Statement};
    }
    if (k == at) {
        if (item_starts(t, at, end)) return item_node(t, at, end);
        if (Optional<NodeEnd> call = macro_call(t, at, end)) return *call;
    }
    return {semicolon_end(t, at, end), Place::Statement};
}

NodeEnd item(Trees t, size_t at, size_t end) {
    if (Optional<NodeEnd> call = macro_call(t, at, end)) return *call;
    return item_node(t, at, end);
}

Place list_place(Holds holds) {
    switch (holds) {
    case Holds::Fields: return Place::Field;
    case Holds::Variants: return Place::Variant;
    case Holds::Params: return Place::Param;
    case Holds::StructFields: return Place::StructField;
    case Holds::Expressions:
    case Holds::Tuple: return Place::Expression;
    default: return Place::None;
    }
}

struct ArmEnd {
    size_t end;
    bool separator;
};

ArmEnd arm(Trees t, size_t at, size_t end) {
    size_t body = at;
    while (body < end && !fat_arrow(t, body))
        ++body;
    if (body >= end) return {end, false};
    body += 2;
    size_t k = label_at(t, body) ? body + 3 : body;
    Optional<size_t> e = block_like_end(t, k, end);
    // A block-like body needs no comma, unless a method call goes on from it.
    if (e && !punct(t, *e, '.') && !punct(t, *e, '?')) {
        if (punct(t, *e, ',')) return {*e + 1, true};
        return {*e, false};
    }
    size_t c = comma_at(t, body, end, Mode::Expression);
    if (c < end) return {c + 1, true};
    return {end, false};
}

// Where the statement, item or operand that holds trees[at] begins: after
// the last `;` or brace group before it, and in a list also after the last
// `,` or `=>`. (Items and statements hold commas inside their generics.)
size_t start_of(Trees t, size_t at, Holds holds) {
    bool list =
        holds == Holds::Arms || holds == Holds::Expressions || holds == Holds::StructFields || holds == Holds::Tuple;
    while (at > 0) {
        if (punct(t, at - 1, ';') || is_brace(t, at - 1)) break;
        // The inner attributes (and inner docs) of a module or block stand
        // before its first node: counted in it, they would hide what it is.
        if (is_group(t, at - 1, CV_GROUP_BRACKET) && at >= 3 && is_inner_attribute(t, at - 3)) break;
        if (list && (punct(t, at - 1, ',') || (at >= 2 && fat_arrow(t, at - 2)))) break;
        --at;
    }
    return at;
}

// Whether an assignment `=` stands in trees[from, to): what follows it is an
// expression.
bool initialised(Trees t, size_t from, size_t to) {
    int angles = 0;
    bool closed = false;
    for (size_t i = from; i < to; ++i) {
        if (punct(t, i, '<')) {
            ++angles;
        } else if (punct(t, i, '>') && !arrow_at(t, i)) {
            closed = angles > 0;
            if (angles > 0) --angles;
            continue;
        } else if (angles == 0 && assignment_at(t, i, closed)) {
            return true;
        }
        closed = false;
    }
    return false;
}

// Whether trees[at] stands in a `let` or `for` pattern that starts in
// trees[from, at).
bool in_pattern(Trees t, size_t from, size_t at) {
    bool pattern = false;
    for (size_t i = from; i < at; ++i) {
        Str w = word(t, i);
        if (w == "let" || w == "for") pattern = true;
        if (w == "in" || assignment_at(t, i)) pattern = false;
    }
    return pattern;
}

// The depth in angle brackets at trees[at], counted from trees[from].
int angles_at(Trees t, size_t from, size_t at) {
    int angles = 0;
    for (size_t i = from; i < at; ++i) {
        if (punct(t, i, '<'))
            ++angles;
        else if (punct(t, i, '>') && !arrow_at(t, i) && angles > 0)
            --angles;
    }
    return angles;
}

// Whether an expression ends right before trees[at], so that a group there
// is a call's arguments or an index.
bool follows_operand(Trees t, size_t from, size_t at) {
    if (at == from) return false;
    Str w = word(t, at - 1);
    if (!w.empty()) return !is_keyword(w);
    if (punct(t, at - 1, '>')) return !arrow_at(t, at - 1); // `f::<T>(…)`
    return is_group(t, at - 1) || punct(t, at - 1, '?');
}

// A parenthesis or bracket group in code.
Holds operands(Trees t, size_t from, size_t at) {
    bool after = follows_operand(t, from, at);
    if (is_group(t, at, CV_GROUP_PAREN)) return after ? Holds::Expressions : Holds::Tuple;
    return after ? Holds::Other : Holds::Expressions; // an index, or an array
}

// The brace group trees[at] among statements or operands: a block, a
// match's arms, or a struct expression's fields.
Holds brace_in_code(Trees t, size_t from, size_t at) {
    // In the head of `match`, `if`, `while` and `for` a brace ends the head:
    // no struct expression can stand there; after a closure's return type
    // comes its body.
    for (size_t i = at; i-- > from;) {
        Str w = word(t, i);
        if (w == "match") return Holds::Arms;
        if (w == "if" || w == "while" || w == "for") return Holds::Statements;
        if (arrow_at(t, i)) return Holds::Statements;
    }
    if (at > from) {
        Str w = word(t, at - 1);
        if ((!w.empty() && !is_keyword(w)) || (punct(t, at - 1, '>') && !arrow_at(t, at - 1)))
            return Holds::StructFields;
    }
    return Holds::Statements;
}

// Whether `fn` stands in trees[from, to) before any parenthesis group.
bool names_function(Trees t, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        if (word(t, i) == "fn") return true;
        if (is_group(t, i, CV_GROUP_PAREN)) return false;
    }
    return false;
}

Holds in_items_or_block(Trees t, size_t at, size_t from, Holds outer) {
    uint32_t k = t[at].kind;
    size_t key = skip_qualifiers(t, from, at);
    // Past the outer attributes of the item or statement.
    while (key < at && is_outer_attribute(t, key))
        key = skip_qualifiers(t, key + 2, at);
    Str w = key < at ? word(t, key) : Str{};
    bool function = w == "fn" || (w == "extern" && names_function(t, key, at));
    if (k == CV_GROUP_BRACE) {
        if (initialised(t, from, at)) return brace_in_code(t, from, at);
        if (function) return angles_at(t, key, at) == 0 ? Holds::Statements : Holds::Other;
        if (w == "extern" || w == "impl" || w == "trait" || w == "mod") return Holds::Items;
        if (w == "struct" || w == "union") return Holds::Fields;
        if (w == "enum") return Holds::Variants;
        if (outer == Holds::Items || w == "macro_rules" || w == "macro") return Holds::Other;
        if (in_pattern(t, from, at)) return Holds::Other;
        return brace_in_code(t, from, at);
    }
    if (k == CV_GROUP_PAREN) {
        if (function) {
            // The parameters are the first parenthesis outside generics.
            for (size_t i = key; i < at; ++i)
                if (is_group(t, i, CV_GROUP_PAREN) && angles_at(t, key, i) == 0) return Holds::Other;
            return angles_at(t, key, at) == 0 ? Holds::Params : Holds::Other;
        }
        if (w == "struct") {
            for (size_t i = key; i < at; ++i)
                if (is_group(t, i)) return Holds::Other;
            return angles_at(t, key, at) == 0 ? Holds::Fields : Holds::Other;
        }
        if (initialised(t, from, at)) return operands(t, from, at);
        static constexpr Str kTyped[] = {"let", "struct", "enum",  "type", "impl", "trait",
                                         "use", "static", "const", "for",  "union"};
        if (outer == Holds::Items || one_of(w, kTyped) || in_pattern(t, from, at))
            return Holds::Other; // types, patterns, generics
        return operands(t, from, at);
    }
    // Brackets: an array or an index in code, a type in an item.
    if (initialised(t, from, at)) return operands(t, from, at);
    if (outer == Holds::Statements && w != "let" && w != "static" && w != "const" && !in_pattern(t, from, at))
        return operands(t, from, at);
    return Holds::Other;
}

} // namespace

bool is_outer_attribute(Slice<const cv_token> trees, size_t at) {
    return punct(trees, at, '#') && is_group(trees, at + 1, CV_GROUP_BRACKET);
}

bool is_inner_attribute(Slice<const cv_token> trees, size_t at) {
    return punct(trees, at, '#') && punct(trees, at + 1, '!') && is_group(trees, at + 2, CV_GROUP_BRACKET);
}

size_t attributes_end(Slice<const cv_token> trees, size_t at) {
    while (is_outer_attribute(trees, at))
        at += 2;
    return at;
}

size_t keyword(Slice<const cv_token> trees, size_t at) { return skip_qualifiers(trees, at, trees.size()); }

size_t item_end(Slice<const cv_token> trees, size_t at) {
    Trees t = trees;
    int angles = 0;
    bool closed = false;      // the tree before closed generics
    bool initialised = false; // past a top-level `=`: only a `;` ends it now
    for (size_t j = at; j < t.size(); ++j) {
        bool after_closing = closed;
        closed = false;
        if (t[j].kind == CV_PUNCT) {
            if (punct(t, j, ';')) return j + 1;
            if (initialised) continue;
            if (punct(t, j, '<')) {
                ++angles;
            } else if (punct(t, j, '>') && !arrow_at(t, j)) {
                closed = angles > 0;
                if (angles > 0) --angles;
            } else if (angles == 0 && assignment_at(t, j, after_closing)) {
                initialised = true;
            }
        } else if (is_brace(t, j) && !initialised && angles == 0) {
            // `use a::{b, c};` keeps its `;`.
            if (punct(t, j + 1, ';')) return j + 2;
            return j + 1;
        }
    }
    return t.size();
}

bool is_macro_input(Slice<const cv_token> trees, size_t at) {
    if (!is_group(trees, at) || at == 0) return false;
    if (punct(trees, at - 1, '!')) return at >= 2 && is_ident(trees, at - 2);
    // `macro_rules! name {…}`
    return at >= 3 && is_ident(trees, at - 1) && punct(trees, at - 2, '!') && word(trees, at - 3) == "macro_rules";
}

Holds inside(Slice<const cv_token> trees, size_t at, Holds outer) {
    Trees t = trees;
    if (!is_group(t, at) || is_group(t, at, CV_GROUP_NONE)) return Holds::Other;
    if (!may_hold_nodes(outer)) return Holds::Other;
    // Attributes and the input of macros are no code of the item's.
    if (punct(t, at - 1, '#') || (at >= 2 && punct(t, at - 1, '!') && punct(t, at - 2, '#'))) return Holds::Other;
    if (is_macro_input(t, at)) return Holds::Other;
    size_t from = start_of(t, at, outer);

    if (outer == Holds::Variants) {
        // A variant's own fields, or a discriminant's expression.
        for (size_t i = from; i < at; ++i)
            if (punct(t, i, '=')) return Holds::Other;
        return is_group(t, at, CV_GROUP_BRACKET) ? Holds::Other : Holds::Fields;
    }
    if (outer == Holds::Items || outer == Holds::Statements) return in_items_or_block(t, at, from, outer);

    // In arms and operands.
    bool after_arrow = from >= 2 && fat_arrow(t, from - 2);
    if (outer == Holds::Arms && !after_arrow) return Holds::Other; // a pattern or a guard
    if (outer == Holds::StructFields) {
        // `name: value`: the value is code, the name is no group.
        bool value = false;
        for (size_t i = from; i < at; ++i)
            if (punct(t, i, ':') && !punct(t, i + 1, ':') && (i == 0 || !punct(t, i - 1, ':'))) value = true;
        if (!value && !(from + 2 <= at && punct(t, from, '.') && punct(t, from + 1, '.'))) return Holds::Other;
    }
    if (is_brace(t, at)) return from == at && after_arrow ? Holds::Statements : brace_in_code(t, from, at);
    return operands(t, from, at);
}

Vec<Extent> nodes(Slice<const cv_token> trees, Holds holds) {
    Trees t = trees;
    Vec<Extent> out;
    if (holds == Holds::Other) return out;
    size_t end = t.size();
    size_t at = 0;
    if (holds == Holds::Items || holds == Holds::Statements)
        while (is_inner_attribute(t, at))
            at += 3;
    bool list = true; // operands separated by commas alone
    while (at < end) {
        Extent e;
        e.first = at;
        e.start = attributes_end(t, at);
        size_t s = e.start;
        switch (holds) {
        case Holds::Items: {
            NodeEnd n = item(t, s, end);
            e.end = n.end;
            e.place = n.place;
            break;
        }
        case Holds::Statements: {
            NodeEnd n = statement(t, s, end);
            e.end = n.end;
            e.place = n.place;
            break;
        }
        case Holds::Arms: {
            ArmEnd a = arm(t, s, end);
            e.end = a.end;
            e.separator = a.separator;
            e.place = Place::Arm;
            break;
        }
        default: {
            bool typed = holds == Holds::Fields || holds == Holds::Params;
            size_t c = comma_at(t, s, end, typed ? Mode::Type : Mode::Expression);
            if (!typed && semicolon_end(t, s, c) < c) list = false;
            e.separator = c < end;
            e.end = c < end ? c + 1 : end;
            e.place = list_place(holds);
            break;
        }
        }
        if (e.end <= at) e.end = at + 1; // each node takes a tree at least
        at = e.end;
        out.push_back(e);
    }
    // `[x; N]` repeats one operand, and `(x)` is one expression in
    // parentheses: neither is a list whose elements can go.
    if (holds == Holds::Tuple && out.size() == 1 && !out[0].separator) list = false;
    if (!list)
        for (Extent& e : out)
            e.place = Place::None;
    return out;
}

Extent node_at(Slice<const Extent> nodes, size_t at) {
    // The nodes cover the sequence one after another, so the one that holds
    // `at` is found by halving: a sequence of many items is asked about at
    // each of its attributes.
    size_t lo = 0, hi = nodes.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (nodes[mid].first <= at)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo > 0) {
        const Extent& e = nodes[lo - 1];
        if (at < e.end && at < e.start) return e;
    }
    Extent none_here;
    none_here.first = at;
    none_here.start = at;
    none_here.end = at;
    return none_here;
}

} // namespace corvane::extent
