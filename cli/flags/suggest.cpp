/*
 * Finds the known name nearest to a mistyped one, and words lists of names for messages. closest
 * compares the words without their leading dashes by means of distance, while join stands apart
 * from both.
 */
#include "flags/suggest.hpp"

#include <algorithm>
#include <vector>

namespace corvane::cli::suggest {

// After step i, `last[j]` is the cost of turning the first i letters of `a` into the first j of
// `b`. An empty `a` skips the loop and gives the length of `b`.
std::size_t distance(std::string_view a, std::string_view b) {
    // Three rows of the table: the one before the last, the last, this one.
    std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
            // Two swapped neighbours cost 1 instead of 2: for `form` and `from` at i = j = 3 this
            // takes before[1], which is 0, plus 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        // Rotates the rows: the finished one becomes `last`, and the oldest is reused as `row`.
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[b.size()];
}

std::optional<std::string_view> closest(std::string_view typed, std::span<const std::string_view> candidates) {
    // A word of dashes alone makes find_first_not_of give npos; the min turns that into an empty
    // word where substr would throw.
    auto letters = [](std::string_view s) { return s.substr(std::min(s.find_first_not_of('-'), s.size())); };
    std::string_view word = letters(typed);
    // `--jbos` has four letters, so the limit is 1, and the one swap to `--jobs` is within it.
    std::size_t limit = std::max<std::size_t>(1, word.size() / 3);
    std::optional<std::string_view> best;
    std::size_t best_distance = limit + 1;
    for (std::string_view c : candidates) {
        std::size_t d = distance(word, letters(c));
        if (d < best_distance) {
            best = c;
            best_distance = d;
        }
    }
    return best;
}

std::string join(std::span<const std::string_view> names, std::string_view open, std::string_view close,
                 std::string_view last) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " " + std::string(last) + " " : std::string(", ");
        out += std::string(open) + std::string(names[i]) + std::string(close);
    }
    return out;
}

} // namespace corvane::cli::suggest
