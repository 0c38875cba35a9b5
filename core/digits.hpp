// Decimal conversion of the digits that release numbers and dates are
// written with, usable at compile time.
#pragma once

#include <cstdint>
#include <type_traits>

#include "vocab.hpp"

namespace corvane {

// One or more ASCII digits, leading zeros allowed, at most `max`; anything
// else (signs, separators, suffixes, overflow) gives nullopt.
template <class Int> constexpr Optional<Int> parse_decimal(Str text, Int max = static_cast<Int>(-1)) {
    static_assert(std::is_unsigned_v<Int>, "release numbers and dates are unsigned");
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

} // namespace corvane
