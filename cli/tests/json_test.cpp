/*
 * Pins down, byte for byte, how text becomes a JSON string and which line a record gives. A record
 * made from a diagnostic turns its byte range into lines and columns, and a field with nothing to
 * say still has its key, as null. Bytes that are not UTF-8 come out as U+FFFD, so the line stays
 * valid JSON.
 */
#include <gtest/gtest.h>

#include "report/json.hpp"

namespace corvane::cli::json {
namespace {

TEST(Json, QuotesAnyText) {
    struct Case {
        std::string text;
        const char* quoted;
    } cases[] = {
        {"", "\"\""},
        {"since(1.70)", "\"since(1.70)\""},
        {"a \"b\" \\ c", "\"a \\\"b\\\" \\\\ c\""},
        {"line\nnext\r\ttab", "\"line\\nnext\\r\\ttab\""},
        {std::string("nul\0bell\a\x7f", 10), "\"nul\\u0000bell\\u0007\\u007f\""},
        {"caf\xC3\xA9 \xF0\x9F\xA6\x80", "\"caf\xC3\xA9 \xF0\x9F\xA6\x80\""},
        // Not UTF-8, as a file name may be.
        {"caf\xE9.rs", "\"caf\xEF\xBF\xBD.rs\""},
        {"\xC3", "\"\xEF\xBF\xBD\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quote(c.text), c.quoted) << c.text;
}

TEST(Json, GivesEveryKeyInOneOrder) {
    EXPECT_EQ(line({}), "{\"file\":null,\"line\":null,\"column\":null,\"span\":null,\"level\":null,"
                        "\"message\":null,\"selector\":null,\"result\":null}\n");
    // A range over two lines, its end in characters: `é` is one.
    std::string text = "fn f() {}\n#[corvane::since(\n\"é\")]\n";
    Diagnostic d{"error", "expected rustc release number", Place{"src/a.rs", text, 26, 33}, "", {"a note"}, {}};
    Record r = of(d);
    r.selector = "since(\"é\")";
    EXPECT_EQ(line(r), "{\"file\":\"src/a.rs\",\"line\":2,\"column\":17,\"span\":{\"begin\":26,\"end\":33,"
                       "\"end_line\":3,\"end_column\":5},\"level\":\"error\",\"message\":\"expected rustc release "
                       "number\",\"selector\":\"since(\\\"é\\\")\",\"result\":null}\n");
}

} // namespace
} // namespace corvane::cli::json
