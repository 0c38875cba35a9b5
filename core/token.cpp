/*
 * Reads single tokens off a shared cursor for the larger parsers. The optional readers and
 * `parse_paren` peek first and leave the cursor alone when the token does not fit; the others take
 * the next token whether it fits or not. Errors point at the offending token or, when the input
 * has ended, at the macro's call site, except in `parse_paren`, which then blames the introducer.
 */
#include "token.hpp"

namespace corvane::token {

Result<Tree> parse_paren(Tree introducer, IterImpl& cursor) {
    const Host& host = cursor.host();
    const Tree* next = cursor.peek();
    if (next == nullptr) {
        String message = "expected `(` after `";
        message += host.ident_text(introducer);
        message += '`';
        return Error::new_(host.span(introducer), corvane::move(message));
    }
    if (!next->is_group(Delimiter::Parenthesis)) return Error::new_(host.span(*next), "expected `(`");
    return *cursor.next();
}

Optional<Tree> parse_optional_paren(IterImpl& cursor) {
    const Tree* next = cursor.peek();
    if (next == nullptr || !next->is_group(Delimiter::Parenthesis)) return none;
    return cursor.next();
}

// The kind is tested first, so the host is asked for a character only of punctuation.
static bool is_punct(const Host& host, const Tree& tree, char ch) {
    return tree.is_punct() && host.punct_char(tree) == ch;
}

// A token that does not match stays consumed, so a caller that wants to try something else needs
// `parse_optional_punct`.
Status parse_punct(IterImpl& cursor, char ch) {
    const Host& host = cursor.host();
    Optional<Tree> taken = cursor.next();
    if (taken && is_punct(host, *taken, ch)) return success();
    String message = "expected `";
    message += ch;
    message += '`';
    return Error::new_(taken ? host.span(*taken) : host.call_site(), corvane::move(message));
}

bool parse_optional_punct(IterImpl& cursor, char ch) {
    const Tree* next = cursor.peek();
    if (next == nullptr || !is_punct(cursor.host(), *next, ch)) return false;
    cursor.next();
    return true;
}

Optional<Span> parse_optional_keyword(IterImpl& cursor, Str keyword) {
    const Host& host = cursor.host();
    const Tree* next = cursor.peek();
    if (next == nullptr || !next->is_ident() || host.ident_text(*next) != keyword) return none;
    // The peek above found a token, so `next` has one to give and can be dereferenced.
    return host.span(*cursor.next());
}

Optional<Tree> next_literal(IterImpl& cursor) {
    Optional<Tree> taken = cursor.next();
    if (taken && taken->is_literal()) return taken;
    return none;
}

bool next_punct(IterImpl& cursor, char ch) {
    Optional<Tree> taken = cursor.next();
    return taken && is_punct(cursor.host(), *taken, ch);
}

Result<Tree> parse_literal(IterImpl& cursor) {
    const Host& host = cursor.host();
    Optional<Tree> taken = cursor.next();
    if (taken && taken->is_literal()) return *taken;
    return Error::new_(taken ? host.span(*taken) : host.call_site(), "expected literal");
}

// Reports the first token left over: for `stable stable` the error sits on the second word.
Status parse_end(IterImpl& cursor) {
    Optional<Tree> taken = cursor.next();
    if (!taken) return success();
    return Error::new_(cursor.host().span(*taken), "unexpected token");
}

} // namespace corvane::token
