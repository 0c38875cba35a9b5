// The parsing primitives every parser is built from. Each reads one expected
// token, or checks for the end of the input.
#pragma once

#include "error.hpp"
#include "iter.hpp"

namespace corvane::token {

// The parenthesis group that must follow `introducer`, the keyword just read.
Result<Tree> parse_paren(Tree introducer, IterImpl& cursor);
Optional<Tree> parse_optional_paren(IterImpl& cursor);
Status parse_punct(IterImpl& cursor, char ch);
bool parse_optional_punct(IterImpl& cursor, char ch);
// The span of the identifier `keyword`, when it was next and is consumed.
Optional<Span> parse_optional_keyword(IterImpl& cursor, Str keyword);
Result<Tree> parse_literal(IterImpl& cursor);
// For readers that replace every failure by a message of their own: the
// next tree, consumed whatever it is, when it is a literal (or the
// punctuation `ch`), with no error made for it.
Optional<Tree> next_literal(IterImpl& cursor);
bool next_punct(IterImpl& cursor, char ch);
Status parse_end(IterImpl& cursor);

} // namespace corvane::token
