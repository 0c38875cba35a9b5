// The core's own vocabulary types: what the core relies on, and their
// conversions at its API from and to the standard library's.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "vocab.hpp"

namespace corvane {
namespace {

// Computed at compile time, as the compiled-in version is.
static_assert(Str("1.34.2").substr(2).find('.') == 2);
// `value_or` gives the held value when there is one and its argument otherwise, here 3 and 7.
static_assert(Optional<int>(3).value_or(0) == 3 && Optional<int>(none).value_or(7) == 7);
// Being empty is a state of its own: an empty Optional equals `none` but not an Optional that
// holds 0, so equality cannot look at the stored value alone.
static_assert(Optional<int>(3) == Optional<int>(3) && Optional<int>(3) != Optional<int>(4) && Optional<int>() == none &&
              Optional<int>() != Optional<int>(0));

// `substr` clamps both of its arguments instead of failing. From `abc`, position 1 with count 100
// gives `bc`, and position 3, exactly the end, gives an empty Str. The version parser leans on
// this when it cuts a line at a `find` that returned `npos`.
TEST(Str, ReadsTextTheWayTheParsersDo) {
    struct Case {
        Str text;
        std::size_t pos, count;
        std::string_view expected;
    };
    const Case cases[] = {
        {"release: 1.96.0", 8, Str::npos, " 1.96.0"},
        {"abc", 1, 1, "b"},
        {"abc", 3, Str::npos, ""},
        {"abc", 7, 2, ""}, // past the end: empty, never out of bounds
        {"abc", 1, 100, "bc"},
        {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string_view(c.text.substr(c.pos, c.count)), c.expected) << c.pos << " " << c.count;
    }
    EXPECT_EQ(Str("1.34").find('.'), 1u);
    EXPECT_EQ(Str("134").find('.'), Str::npos);
    // A prefix longer than the text is an ordinary false, as with `bet` and `beta`, and so is any
    // character asked of an empty Str. Callers need no length check first.
    EXPECT_TRUE(Str("beta.3").starts_with("beta."));
    EXPECT_FALSE(Str("bet").starts_with("beta"));
    EXPECT_TRUE(Str(":x").starts_with(':'));
    EXPECT_FALSE(Str("").starts_with(':'));
    EXPECT_TRUE(Str("ab") == "ab");
    EXPECT_FALSE(Str("ab") == "abc");
    EXPECT_FALSE(Str("ab") == "aB");
    // Text in the middle of a larger buffer compares by its own bytes only.
    EXPECT_TRUE(Str("nightly-2025", 7) == "nightly");
}

TEST(Str, ConvertsFromAndToTheStandardStrings) {
    const std::string owned = "1.96.0";
    Str borrowed = owned;
    // The same address on both sides shows that a Str borrows the string's bytes instead of
    // copying them, so the string has to outlive it.
    EXPECT_EQ(borrowed.data(), owned.data());
    std::string_view view = borrowed;
    std::string copy = borrowed;
    EXPECT_EQ(view, "1.96.0");
    EXPECT_EQ(copy, owned);
    EXPECT_TRUE(owned == Str("1.96.0"));
}

// Pieces of several kinds, a char, a Str and a std::string, go into one String, the way the
// parsers put together their error messages.
TEST(String, BuildsMessages) {
    String message = "expected `";
    message += 'x';
    message += Str("` after ");
    String joined = message + std::string("`since`");
    EXPECT_EQ(std::string(joined), "expected `x` after `since`");
    EXPECT_TRUE(joined == "expected `x` after `since`");
    // Long enough to grow several times.
    String long_text;
    std::string expected;
    // A thousand single characters force the storage to be replaced again and again. The
    // std::string built alongside is the reference, so bytes lost in a move to new storage show up
    // as a difference.
    for (int i = 0; i < 1000; ++i) {
        long_text += static_cast<char>('a' + i % 26);
        expected += static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(std::string(long_text), expected);
    EXPECT_TRUE(String().empty());
}

// String owns its storage, so growing, copying and moving the vector must construct and destroy
// its elements properly; copying their raw bytes would leave two owners of one buffer.
TEST(Vec, KeepsOwnedValuesThroughGrowthMovesAndCopies) {
    Vec<String> values;
    for (int i = 0; i < 100; ++i)
        values.push_back(String(std::to_string(i)));
    ASSERT_EQ(values.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(std::string(values[i]), std::to_string(i));

    // The copy is made before the move and read after it, which shows that it shares nothing with
    // the vector moved from.
    Vec<String> copy = values;
    Vec<String> moved = std::move(values);
    // A Vec that was moved from is required to be empty, not merely valid.
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(std::string(moved.back()), "99");
    moved.pop_back();
    EXPECT_EQ(moved.size(), 99u);
    EXPECT_EQ(copy.size(), 100u);
    EXPECT_EQ(std::string(copy.front()), "0");

    // Move assignment onto a vector that already holds 100 values: they must give way to the 99
    // that arrive.
    copy = std::move(moved);
    EXPECT_EQ(copy.size(), 99u);
    copy.clear();
    EXPECT_TRUE(copy.empty());
    // A cleared vector can be filled again, here by building the String in place from the literal.
    copy.emplace_back("again");
    EXPECT_EQ(std::string(copy[0]), "again");
}

// The same operations on a trivially copyable element type, which a vector may handle by copying
// bytes, and `append` given a range that lies inside the vector itself.
TEST(Vec, KeepsPlainValuesAndAppendsItsOwn) {
    Vec<std::uint32_t> numbers;
    for (std::uint32_t i = 0; i < 100; ++i)
        numbers.push_back(i);
    Vec<std::uint32_t> copy = numbers;
    // Its own values, past its capacity.
    numbers.append(numbers.begin(), numbers.end());
    ASSERT_EQ(numbers.size(), 200u);
    // The second hundred repeats the first, so index 150 must hold 50. An append that read its
    // range after the old storage was gone would break this half.
    for (std::uint32_t i = 0; i < 200; ++i)
        EXPECT_EQ(numbers[i], i % 100) << i;
    // Its own values, within its capacity.
    copy.pop_back();
    // The `pop_back` leaves 99 values and a free slot, so this append need not grow. Index 98 then
    // still holds 98, and the new last value is the first one, 0.
    copy.append(copy.begin(), copy.begin() + 1);
    ASSERT_EQ(copy.size(), 100u);
    EXPECT_EQ(copy[98], 98u);
    EXPECT_EQ(copy.back(), 0u);
    copy.clear();
    EXPECT_TRUE(copy.empty());

    Vec<String> words;
    words.push_back("x");
    // Each round appends the vector to itself and doubles it: 1, 2, 4, 8, 16 words. With String
    // each appended value must be a copy of its own.
    for (int i = 0; i < 4; ++i)
        words.append(words.begin(), words.end());
    ASSERT_EQ(words.size(), 16u);
    for (const String& word : words)
        EXPECT_EQ(std::string(word), "x");
}

// A vector filled to its capacity, so that the next value makes it grow.
template <class T, class Make> Vec<T> full(Make make) {
    // Four pushes fill the vector only while the growth policy makes its capacity exactly four at
    // that point. If that policy changes, this count has to follow, or the tests that use `full`
    // no longer reach the growing step.
    Vec<T> values;
    for (int i = 0; i < 4; ++i)
        values.push_back(make(i));
    return values;
}

template <class T> std::string shown(const Vec<T>& values) {
    std::string text;
    for (const T& value : values) {
        // A comma goes in once there is text before it, so an emptied String in the middle shows
        // as two commas in a row.
        if (!text.empty()) text += ',';
        // The choice is made at compile time because `std::to_string` does not accept a String.
        if constexpr (std::is_same_v<T, String>)
            text += std::string(value);
        else
            text += std::to_string(value);
    }
    return text;
}

TEST(Vec, AppendsItsOwnValueAsItGrows) {
    // The argument lives in the storage that growing replaces: it must be
    // read before that storage goes, as std::vector guarantees.
    auto number = [](int i) { return i; };
    auto text = [](int i) { return String(std::to_string(i)); };
    struct Case {
        const char* name;
        // A std::function, since the lambdas capture `number` and `text` by reference and so
        // cannot become plain function pointers.
        std::function<std::string()> run;
        std::string expected;
    };
    const Case cases[] = {
        {"int, push_back of the first",
         [&] {
             Vec<int> v = full<int>(number);
             v.push_back(v[0]);
             return shown(v);
         },
         "0,1,2,3,0"},
        {"int, emplace_back of the last",
         [&] {
             Vec<int> v = full<int>(number);
             v.emplace_back(v.back());
             return shown(v);
         },
         "0,1,2,3,3"},
        {"String, push_back of a copy",
         [&] {
             Vec<String> v = full<String>(text);
             v.push_back(v[1]);
             return shown(v);
         },
         "0,1,2,3,1"},
        {"String, push_back of a move",
         [&] {
             Vec<String> v = full<String>(text);
             // Slot 2 is left empty and its text `2` arrives at the end, giving `0,1,,3,2`. If
             // growing moved the old elements first, the argument would already be empty and the
             // new value with it.
             v.push_back(std::move(v[2]));
             return shown(v);
         },
         "0,1,,3,2"},
        {"String, emplace_back from one",
         [&] {
             Vec<String> v = full<String>(text);
             v.emplace_back(v.front());
             return shown(v);
         },
         "0,1,2,3,0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.name;
}

// A message's regular expression that matches `text` as it is.
std::string literally(std::string_view text) {
    std::string pattern;
    for (char c : text) {
        // Escapes the characters a regular expression treats specially, so `vocab.hpp` becomes
        // `vocab\.hpp` and matches only a real dot.
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

TEST(VocabDeathTest, AWrongUseStopsWithItsPlaceAndCondition) {
#ifndef CORVANE_ASSERTIONS
    // GTEST_SKIP returns from the test, so without the assertions the misuses below are compiled
    // but not run.
    GTEST_SKIP() << "this build does not check the core's preconditions";
#endif
    struct Case {
        const char* name;
        // A plain function pointer is enough here: these lambdas capture nothing.
        void (*misuse)();
        const char* file;
        const char* condition;
    };
    const Case cases[] = {
        {"a Str's character past its end", [] { (void)Str("ab")[2]; }, "vocab.hpp", "i < len_"},
        {"the back of an empty Str", [] { (void)Str().back(); }, "vocab.hpp", "len_ > 0"},
        {"a prefix longer than the Str", [] { Str("ab").remove_prefix(3); }, "vocab.hpp", "n <= len_"},
        {"a suffix longer than the Str", [] { Str().remove_suffix(1); }, "vocab.hpp", "n <= len_"},
        {"pop_back of an empty Vec",
         [] {
             Vec<String> v;
             v.pop_back();
         },
         "vocab.hpp", "len_ > 0"},
        {"the value of an empty Optional", [] { (void)*Optional<String>(); }, "vocab.hpp", "this->has_"},
        {"the value of a failed Result", [] { (void)Result<int, String>(String("no")).value(); }, "error.hpp", "ok_"},
        {"the error of a Result that holds a value", [] { (void)Result<int, String>(1).error(); }, "error.hpp", "!ok_"},
        {"a size past what size_t holds", [] { (void)array_bytes(size_t(-1) / 2, 4); }, "base.hpp",
         "count <= size_t(-1) / size"},
    };
    for (const Case& c : cases) {
        // EXPECT_DEATH runs the misuse in a child process and matches what it wrote to stderr. The
        // line number is left open, so code may move within the headers, but the file name and the
        // condition's text must match: rewording an assertion there means updating its row here.
        EXPECT_DEATH(c.misuse(), literally(c.file) + ":[0-9]+: corvane: assertion failed: " + literally(c.condition))
            << c.name;
    }
}

// The Str points into the very buffer that `+=` may replace, so the old bytes must still be
// readable while they are copied. Six doublings take 2 characters to 128.
TEST(String, AppendsItsOwnText) {
    String text = "ab";
    std::string expected = "ab";
    for (int i = 0; i < 6; ++i) {
        text += Str(text);
        expected += expected;
    }
    EXPECT_EQ(std::string(text), expected);
}

TEST(Optional, HoldsOwnedValuesAndConvertsToTheStandardOne) {
    Optional<String> text;
    EXPECT_FALSE(text.has_value());
    // Assigning to an empty Optional has to construct the String, as there is no old one to assign
    // over.
    text = String("x");
    ASSERT_TRUE(text);
    EXPECT_EQ(std::string(*text), "x");
    Optional<String> moved = std::move(text);
    EXPECT_EQ(std::string(*moved), "x");
    moved.reset();
    EXPECT_EQ(moved, none);

    Optional<int> number = 5;
    // Conversions run both ways and keep emptiness: an empty std::optional becomes `none`, not an
    // Optional holding a default value.
    std::optional<int> standard = number;
    EXPECT_EQ(standard, 5);
    std::optional<int> empty = Optional<int>();
    EXPECT_FALSE(empty.has_value());
    Optional<int> back = std::optional<int>(6);
    EXPECT_EQ(back, 6);
    EXPECT_EQ(Optional<int>(std::optional<int>()), none);
}

TEST(Slice, ViewsTheCallersVectors) {
    std::vector<int> owned{1, 2, 3};
    Slice<const int> view = owned;
    ASSERT_EQ(view.size(), 3u);
    // The Slice points at the vector's own elements, so it is valid only while the vector lives
    // and does not reallocate.
    EXPECT_EQ(view.data(), owned.data());
    int sum = 0;
    for (int v : view)
        sum += v;
    EXPECT_EQ(sum, 6);
    EXPECT_EQ(view.back(), 3);
    EXPECT_TRUE(Slice<const int>().empty());
}

} // namespace
} // namespace corvane
