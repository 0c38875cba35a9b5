/*
 * Splits the arguments with one cursor that moves forward through the selector, the comma and the
 * addition, so the steps must keep this order; a failing step returns its error.
 */
#include "attr.hpp"

#include "token.hpp"

namespace corvane::attr {

Result<Args> parse(const Host& host, Stream args) {
    IterImpl cursor = iter::new_(host, args);
    CORVANE_TRY_ASSIGN(auto&& selector, expr::parse(cursor));
    CORVANE_TRY(token::parse_punct(cursor, ','));
    if (cursor.peek() == nullptr) return Error::new_(host.call_site(), "expected one or more attrs");

    // Comes before the loop, which would collect `const` as an attribute token; one trailing comma
    // may follow.
    if (Optional<Span> keyword = token::parse_optional_keyword(cursor, "const")) {
        token::parse_optional_punct(cursor, ',');
        CORVANE_TRY(token::parse_end(cursor));
        return Args{corvane::move(selector), Addition{Addition::Const, *keyword, {}}};
    }

    // Read through the cursor, so invisible groups dissolve into their tokens.
    Vec<Tree> trees;
    while (Optional<Tree> tree = cursor.next())
        trees.push_back(*tree);
    return Args{corvane::move(selector), Addition{Addition::Attributes, {}, corvane::move(trees)}};
}

} // namespace corvane::attr
