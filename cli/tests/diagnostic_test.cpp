/*
 * Pins down, character by character, the text that `render` and `heading` produce for a
 * diagnostic, in plain and in coloured form. A test writes its source with the range marked in
 * place, `at` turns that into a `Diagnostic` with byte offsets, and the rendered string is
 * compared with a literal. The plain layouts come first: one line, tabs and wide characters, a
 * wide gutter, several lines, elided lines, and no place at all. The colour test then leans on
 * them, stripping the escapes and requiring the same text that plain rendering gives.
 */
#include <gtest/gtest.h>

#include "report/diagnostic.hpp"

namespace corvane::cli {
namespace {

// The source and the range as the text between « and », taken out.
Diagnostic at(std::string& text, std::string message, std::string label = {}) {
    // Each marker is two bytes in UTF-8, hence the `erase` of 2. The order matters: `end` is
    // searched for only after the opening marker is gone, so both offsets fit the cleaned text.
    // For `a«b»` that gives `ab` with begin 1 and end 2, the end being exclusive. The caller's
    // string is changed too, so a second call needs fresh markers: without them `find` gives
    // `npos` and `erase` throws.
    std::size_t begin = text.find("«");
    text.erase(begin, 2);
    std::size_t end = text.find("»");
    text.erase(end, 2);
    Diagnostic d;
    d.message = std::move(message);
    d.place = Place{"f.rs", text, begin, end};
    d.label = std::move(label);
    return d;
}

TEST(Diagnostic, MarksARangeOnOneLine) {
    std::string text = "pub const X: bool = corvane::cfg!(«Stable»);\n";
    // `pub const X: bool = corvane::cfg!(` is 34 characters, so the column, counted from 1, is 35
    // and the carets follow 34 spaces.
    EXPECT_EQ(render(at(text, "expected one of")), "error: expected one of\n"
                                                   " --> f.rs:1:35\n"
                                                   "  |\n"
                                                   "1 | pub const X: bool = corvane::cfg!(Stable);\n"
                                                   "  | " +
                                                       std::string(34, ' ') +
                                                       "^^^^^^\n"
                                                       "\n");
}

TEST(Diagnostic, ShowsTabsAsFourSpacesAndCountsCharacters) {
    // The column counts a tab and `é` as one character each; the carets
    // stand under the text as shown, a tab taking four places.
    std::string text = "\tconst Q: &str = \"é\";\tconst R: bool = corvane::cfg!(\t«Stable»);";
    // Before the range stand 1 + 20 + 1 + 30 + 1 = 53 characters, so column 54; counting the two
    // bytes of `é` would give 55. As shown, the same stretch is 62 wide because of the three tabs.
    EXPECT_EQ(render(at(text, "m")), "error: m\n"
                                     " --> f.rs:1:54\n"
                                     "  |\n"
                                     "1 |     const Q: &str = \"é\";    const R: bool = corvane::cfg!(    Stable);\n"
                                     "  | " +
                                         std::string(4 + 20 + 4 + 30 + 4, ' ') +
                                         "^^^^^^\n"
                                         "\n");
}

TEST(Diagnostic, WidensTheGutterForLongLineNumbers) {
    std::string text = std::string(11, '\n') + "#[corvane::attr(stable «inline»)]\n";
    Diagnostic d = at(text, "expected `,`", "a label");
    d.notes.push_back("a note");
    EXPECT_EQ(render(d), "error: expected `,`\n"
                         "  --> f.rs:12:24\n"
                         "   |\n"
                         "12 | #[corvane::attr(stable inline)]\n"
                         "   |                        ^^^^^^ a label\n"
                         "   |\n"
                         "   = note: a note\n"
                         "\n");
}

TEST(Diagnostic, DrawsARangeOverSeveralLines) {
    std::string text = "pub const Z: bool = corvane::cfg!(since(«1.34.\n\tx»));\n";
    // Source lines move two places right to make room for the rail. The opening caret stands under
    // the first character of the range, the closing one under its last, here the `x` after a tab
    // shown as four spaces.
    EXPECT_EQ(render(at(text, "m")), "error: m\n"
                                     " --> f.rs:1:41\n"
                                     "  |\n"
                                     "1 |   pub const Z: bool = corvane::cfg!(since(1.34.\n"
                                     "  |  _________________________________________^\n"
                                     "2 | |     x));\n"
                                     "  | |_____^\n"
                                     "\n");
    // From the start of a line's text, the range opens with a slash.
    text = "«#[corvane::attr(\n    stable\n)]»\n";
    // No row of underscores is needed here, as nothing but the range stands on its first line.
    // Indentation doesn't count as text: the ranges in the next test start after two spaces and
    // open with a slash too.
    EXPECT_EQ(render(at(text, "m")), "error: m\n"
                                     " --> f.rs:1:1\n"
                                     "  |\n"
                                     "1 | / #[corvane::attr(\n"
                                     "2 | |     stable\n"
                                     "3 | | )]\n"
                                     "  | |__^\n"
                                     "\n");
}

TEST(Diagnostic, ElidesTheMiddleOfLongRanges) {
    // The two sources sit on either side of the limit: a range of seven lines is shown whole, one
    // of eight is cut.
    std::string seven = "x(\n  «1.34.\n  x3\n  x4\n  x5\n  x6\n  x7\n  x8»\n";
    std::string eight = "x(\n  «1.34.\n  x3\n  x4\n  x5\n  x6\n  x7\n  x8\n  x9»\n";
    EXPECT_EQ(render(at(seven, "m")), "error: m\n"
                                      " --> f.rs:2:3\n"
                                      "  |\n"
                                      "2 | /   1.34.\n"
                                      "3 | |   x3\n"
                                      "4 | |   x4\n"
                                      "5 | |   x5\n"
                                      "6 | |   x6\n"
                                      "7 | |   x7\n"
                                      "8 | |   x8\n"
                                      "  | |____^\n"
                                      "\n");
    EXPECT_EQ(render(at(eight, "m")), "error: m\n"
                                      " --> f.rs:2:3\n"
                                      "  |\n"
                                      "2 | /   1.34.\n"
                                      "3 | |   x3\n"
                                      "4 | |   x4\n"
                                      "5 | |   x5\n"
                                      "... |\n"
                                      "8 | |   x8\n"
                                      "9 | |   x9\n"
                                      "  | |____^\n"
                                      "\n");
}

TEST(Diagnostic, GivesAMessageWithoutAPlaceAlone) {
    // With no place set there is no arrow, source or bar row, and the note follows the heading
    // directly, indented as for a one-digit gutter.
    Diagnostic d;
    d.message = "couldn't read `x.rs`: stream did not contain valid UTF-8";
    d.notes.push_back("the byte 0xFF at line 1, column 1 is not UTF-8");
    EXPECT_EQ(render(d), "error: couldn't read `x.rs`: stream did not contain valid UTF-8\n"
                         "  = note: the byte 0xFF at line 1, column 1 is not UTF-8\n"
                         "\n");
}

// Cuts from each escape character through the next `m`, so it handles only colour sequences, which
// end in that letter. For `\x1b[91m` at 0 the `m` is at 4 and five characters go.
std::string without_colors(std::string s) {
    for (std::size_t at; (at = s.find('\x1b')) != std::string::npos;)
        s.erase(at, s.find('m', at) - at + 1);
    return s;
}

TEST(Diagnostic, ColorsAsRustcDoesWithoutMovingAnything) {
    std::string one = "pub const X: bool = corvane::cfg!(«Stable»);\n";
    Diagnostic d = at(one, "expected one of", "here");
    d.notes.push_back("a note");
    // Bold and colour are separate sequences, and one reset ends both. The level, carets and label
    // are bright red; the arrow, line numbers, bars and `=` are bright blue.
    EXPECT_EQ(render(d, true),
              "\x1b[1m\x1b[91merror\x1b[0m\x1b[1m: expected one of\x1b[0m\n"
              " \x1b[1m\x1b[94m--> \x1b[0mf.rs:1:35\n"
              "  \x1b[1m\x1b[94m|\x1b[0m\n"
              "\x1b[1m\x1b[94m1\x1b[0m \x1b[1m\x1b[94m|\x1b[0m pub const X: bool = corvane::cfg!(Stable);\n"
              "  \x1b[1m\x1b[94m|\x1b[0m " +
                  std::string(34, ' ') +
                  "\x1b[1m\x1b[91m^^^^^^\x1b[0m \x1b[1m\x1b[91mhere\x1b[0m\n"
                  "  \x1b[1m\x1b[94m|\x1b[0m\n"
                  "  \x1b[1m\x1b[94m= \x1b[0m\x1b[1mnote\x1b[0m: a note\n"
                  "\n");
    // A range over lines: its rails in the level's colour, as rustc has them.
    std::string two = "pub const Z: bool = corvane::cfg!(since(«1.34.\n\tx»));\n";
    std::string rails = render(at(two, "m"), true);
    // 41 underscores: the 40 characters before the range, plus one for the space between rail and
    // text.
    EXPECT_NE(rails.find("  \x1b[1m\x1b[94m|\x1b[0m \x1b[1m\x1b[91m " + std::string(41, '_') + "^\x1b[0m\n"),
              std::string::npos)
        << rails;
    // On a source row the rail is coloured by itself, while on the closing row rail, underscores
    // and caret share one coloured span.
    EXPECT_NE(rails.find("\x1b[1m\x1b[94m2\x1b[0m \x1b[1m\x1b[94m|\x1b[0m \x1b[1m\x1b[91m|\x1b[0m     x));\n"
                         "  \x1b[1m\x1b[94m|\x1b[0m \x1b[1m\x1b[91m|_____^\x1b[0m\n"),
              std::string::npos)
        << rails;
    // Every layout, each level: the same text once the colours are gone.
    std::string eight = "x(\n  «1.34.\n  x3\n  x4\n  x5\n  x6\n  x7\n  x8\n  x9»\n";
    std::string inner = "pub const Z: bool = corvane::cfg!(since(«1.34.\n\tx»));\n";
    std::string slash = "«#[corvane::attr(\n    stable\n)]»\n";
    // `shown` is a copy because the elements of a braced list are const, and the loop adds a note
    // and changes the level. The empty `Diagnostic{}` covers the layout without a place.
    for (Diagnostic shown : {at(eight, "m", "a label"), at(inner, "m"), at(slash, "m"), Diagnostic{}}) {
        shown.notes.push_back("a note");
        for (const char* level : {"error", "warning", "note"}) {
            shown.level = level;
            std::string colored = render(shown, true);
            // Without this check, a `render` that ignored its colour flag would pass the
            // comparison below.
            EXPECT_NE(colored, render(shown, false));
            EXPECT_EQ(without_colors(colored), render(shown, false));
        }
    }
    // A warning's level is in plain yellow, 33, unlike the bright red of an error, and the heading
    // ends its own line.
    EXPECT_EQ(heading("warning", "w", true), "\x1b[1m\x1b[33mwarning\x1b[0m\x1b[1m: w\x1b[0m\n");
    EXPECT_EQ(heading("warning", "w", false), "warning: w\n");
}

} // namespace
} // namespace corvane::cli
