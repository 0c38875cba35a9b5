// Decimal conversion of the digits that release numbers and dates are
// written with, usable at compile time.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace corvane {

// One or more ASCII digits, leading zeros allowed, at most `max`; anything
// else (signs, separators, suffixes, overflow) gives nullopt.
template <class Int>
constexpr std::optional<Int> parse_decimal(std::string_view text, Int max = std::numeric_limits<Int>::max()) {
    if (text.empty()) return std::nullopt;
    Int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        Int digit = static_cast<Int>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = static_cast<Int>(value * 10 + digit);
    }
    return value;
}

} // namespace corvane
