#include "release.hpp"

#include "digits.hpp"
#include "token.hpp"

namespace corvane::release {

Optional<Release> try_parse(IterImpl& cursor) {
    const Host& host = cursor.host();
    // 1.34.2 arrives as the literal `1.34`, the punctuation `.` and the
    // literal `2`; the literal's source spelling is what is read, so 1.30 is
    // minor 30.
    Optional<Tree> head = token::next_literal(cursor);
    if (!head) return none;
    Str text = host.literal_text(*head);
    if (!text.starts_with("1.")) return none;
    auto minor = parse_decimal<uint16_t>(text.substr(2));
    if (!minor) return none;

    Release release{*minor, none};
    if (token::parse_optional_punct(cursor, '.')) {
        Optional<Tree> tail = token::next_literal(cursor);
        if (!tail) return none;
        auto patch = parse_decimal<uint16_t>(host.literal_text(*tail));
        if (!patch) return none;
        release.patch = *patch;
    }
    return release;
}

Result<Release> parse(Tree group, IterImpl& cursor) {
    if (auto release = try_parse(cursor)) return *release;
    return Error::group(cursor.host(), group, "expected rustc release number, like 1.31");
}

} // namespace corvane::release
