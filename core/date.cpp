/*
 * Writes a date as text and reads one from literal tokens separated by dashes. `try_parse` reports
 * every failure as none, and `parse` turns that into an error over the group.
 */
#include "date.hpp"

#include "digits.hpp"
#include "time.hpp"
#include "token.hpp"

namespace corvane {

String Date::to_string() const {
    String text;
    append_decimal(text, year, 4);
    text += '-';
    append_decimal(text, month, 2);
    text += '-';
    append_decimal(text, day, 2);
    return text;
}

namespace date {

Optional<Date> try_parse(IterImpl& cursor) {
    const Host& host = cursor.host();
    Optional<Tree> year = token::next_literal(cursor);
    if (!year || !token::next_punct(cursor, '-')) return none;
    Optional<Tree> month = token::next_literal(cursor);
    if (!month || !token::next_punct(cursor, '-')) return none;
    Optional<Tree> day = token::next_literal(cursor);
    if (!day) return none;

    auto y = parse_decimal<uint64_t>(host.literal_text(*year));
    auto m = parse_decimal<uint64_t>(host.literal_text(*month));
    auto d = parse_decimal<uint64_t>(host.literal_text(*day));
    // These limits make the narrowing casts below lossless. They check ranges, not the calendar:
    // 2025-02-31 passes and its key still orders after that of 2025-02-28.
    if (!y || !m || !d || *y >= 3000 || *m > 12 || *d > 31) return none;
    return Date{uint16_t(*y), uint8_t(*m), uint8_t(*d)};
}

Result<Date> parse(Tree group, IterImpl& cursor) {
    if (auto date = try_parse(cursor)) return *date;
    return Error::group(cursor.host(), group, "expected nightly date, like " + time::today(cursor.host()).to_string());
}

} // namespace date
} // namespace corvane
