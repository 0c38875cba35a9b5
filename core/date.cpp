#include "date.hpp"

#include "digits.hpp"
#include "time.hpp"
#include "token.hpp"

namespace corvane {

namespace {
// At least `width` digits, zero-padded.
void append_padded(String& out, unsigned value, unsigned width) {
    char digits[8];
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
} // namespace

String Date::to_string() const {
    String text;
    append_padded(text, year, 4);
    text += '-';
    append_padded(text, month, 2);
    text += '-';
    append_padded(text, day, 2);
    return text;
}

namespace date {

Optional<Date> try_parse(IterImpl& cursor) {
    const Host& host = cursor.host();
    Result<Tree> year = token::parse_literal(cursor);
    if (!year.ok() || !token::parse_punct(cursor, '-').ok()) return none;
    Result<Tree> month = token::parse_literal(cursor);
    if (!month.ok() || !token::parse_punct(cursor, '-').ok()) return none;
    Result<Tree> day = token::parse_literal(cursor);
    if (!day.ok()) return none;

    auto y = parse_decimal<std::uint64_t>(host.literal_text(year.value()));
    auto m = parse_decimal<std::uint64_t>(host.literal_text(month.value()));
    auto d = parse_decimal<std::uint64_t>(host.literal_text(day.value()));
    if (!y || !m || !d || *y >= 3000 || *m > 12 || *d > 31) return none;
    return Date{std::uint16_t(*y), std::uint8_t(*m), std::uint8_t(*d)};
}

Result<Date> parse(Tree group, IterImpl& cursor) {
    if (auto date = try_parse(cursor)) return *date;
    return Error::group(cursor.host(), group, "expected nightly date, like " + time::today().to_string());
}

} // namespace date
} // namespace corvane
