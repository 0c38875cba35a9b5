// Decimal conversion of the digits that release numbers and dates are
// written with, usable at compile time.
#pragma once

#include "vocab.hpp"

namespace corvane {

// One or more ASCII digits, leading zeros allowed, at most `max`; anything
// else (signs, separators, suffixes, overflow) gives nullopt.
template <class Int> constexpr Optional<Int> parse_decimal(Str text, Int max = static_cast<Int>(-1)) {
    static_assert(static_cast<Int>(-1) > static_cast<Int>(0), "release numbers and dates are unsigned");
    if (text.empty()) return none;
    Int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return none;
        Int digit = static_cast<Int>(c - '0');
        if (value > (max - digit) / 10) return none;
        value = static_cast<Int>(value * 10 + digit);
    }
    return value;
}

// `value` in decimal, zero-padded to at least `width` digits.
inline void append_decimal(String& out, uint32_t value, unsigned width = 1) {
    char digits[10];
    unsigned n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (; n < width; --width)
        out += '0';
    while (n > 0)
        out += digits[--n];
}

} // namespace corvane
