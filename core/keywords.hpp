// Rust's keywords, listed once for every reader of tokens: the core's extent
// finder, the command's use finder and the printer. Each asks of a word what
// its own question needs, and what sets the words apart for it is said here,
// beside each word, rather than in a list of its own.
//
// The words are those of the 2018 edition and later, strict and reserved,
// with `_`, which rustc lists among them: none of the readers knows the
// edition, so `async`, `await`, `dyn` and `try` are keywords to them in 2015
// code too (where the use finder makes an exception of `try`, it says why).
// A raw identifier (`r#match`) is no keyword: readers give the word without
// its `r#` only for a plain one.
#pragma once

#include "vocab.hpp"

namespace corvane::keywords {

enum Trait : uint8_t {
    // An operand, pattern or type follows it, and no operand ends with it: a
    // group right after it is no call's arguments, index or struct
    // expression (`if (a)`, `return [x]`, `match (a, b) {`, `as (u8)`).
    kBeforeOperand = 1 << 0,
    // A segment of a path, which a `::` after it continues (`crate::a`,
    // `self::a`, `Self::new`, `super::a`).
    kPathSegment = 1 << 1,
    // Glued to a following `(` or `!` as an identifier is, in the printer's
    // compact layout, where it reads better so: `fn(u8)`, `pub(crate)`,
    // `Self(x)`. The other keywords stay apart from them (`if (a)`, `if !a`).
    kGlued = 1 << 2,
};

struct Keyword {
    Str word;
    uint8_t traits = 0;
};

inline constexpr Keyword kKeywords[] = {
    {"_"},
    {"abstract"},
    {"as", kBeforeOperand},
    {"async", kBeforeOperand},
    {"await"}, // an operand ends with it: `f.await[0]` indexes what the future gives
    {"become"},
    {"box"},
    {"break", kBeforeOperand},
    {"const", kBeforeOperand},
    {"continue"},
    {"crate", kPathSegment},
    {"do"},
    {"dyn", kBeforeOperand},
    {"else", kBeforeOperand},
    {"enum"},
    {"extern"},
    {"false"},
    {"final"},
    {"fn", kGlued},
    {"for", kBeforeOperand},
    {"if", kBeforeOperand},
    {"impl"},
    {"in", kBeforeOperand},
    {"let", kBeforeOperand},
    {"loop", kBeforeOperand},
    {"macro"},
    {"match", kBeforeOperand},
    {"mod"},
    {"move", kBeforeOperand},
    {"mut", kBeforeOperand},
    {"override"},
    {"priv"},
    {"pub", kGlued},
    {"ref", kBeforeOperand},
    {"return", kBeforeOperand},
    {"self", kPathSegment},
    {"Self", kPathSegment | kGlued},
    {"static", kBeforeOperand},
    {"struct"},
    {"super", kPathSegment},
    {"trait"},
    {"true"},
    {"try"}, // an identifier in 2015 code, a struct's name in `try { a }`
    {"type"},
    {"typeof"},
    {"unsafe", kBeforeOperand},
    {"unsized"},
    {"use"},
    {"virtual"},
    {"where", kBeforeOperand},
    {"while", kBeforeOperand},
    {"yield", kBeforeOperand},
};

// The keyword `word` is, if it is one.
constexpr const Keyword* find(Str word) {
    for (const Keyword& k : kKeywords)
        if (k.word == word) return &k;
    return nullptr;
}

constexpr bool is_keyword(Str word) { return find(word) != nullptr; }

constexpr bool has(Str word, Trait trait) {
    const Keyword* k = find(word);
    return k && (k->traits & trait) != 0;
}

} // namespace corvane::keywords
