#include "date.hpp"

#include <cstdio>

#include "digits.hpp"
#include "time.hpp"
#include "token.hpp"

namespace corvane {

std::string Date::to_string() const {
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", unsigned(year), unsigned(month), unsigned(day));
    return std::string(buf, n > 0 ? std::size_t(n) : 0);
}

namespace date {

std::optional<Date> try_parse(IterImpl& cursor) {
    const Host& host = cursor.host();
    std::optional<Tree> year = token::next_literal(cursor);
    if (!year || !token::next_punct(cursor, '-')) return std::nullopt;
    std::optional<Tree> month = token::next_literal(cursor);
    if (!month || !token::next_punct(cursor, '-')) return std::nullopt;
    std::optional<Tree> day = token::next_literal(cursor);
    if (!day) return std::nullopt;

    auto y = parse_decimal<std::uint64_t>(host.literal_text(*year));
    auto m = parse_decimal<std::uint64_t>(host.literal_text(*month));
    auto d = parse_decimal<std::uint64_t>(host.literal_text(*day));
    if (!y || !m || !d || *y >= 3000 || *m > 12 || *d > 31) return std::nullopt;
    return Date{std::uint16_t(*y), std::uint8_t(*m), std::uint8_t(*d)};
}

Result<Date> parse(Tree group, IterImpl& cursor) {
    if (auto date = try_parse(cursor)) return *date;
    return Error::group(cursor.host(), group, "expected nightly date, like " + time::today().to_string());
}

} // namespace date
} // namespace corvane
