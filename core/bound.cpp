#include "bound.hpp"

#include "time.hpp"

namespace corvane::bound {

Result<Bound> parse(Tree group, IterImpl& cursor) {
    const Host& host = cursor.host();
    // The first token alone chooses the reader; the reader takes it.
    const Tree* first = cursor.peek();
    if (first != nullptr && first->is_literal()) {
        Str text = host.literal_text(*first);
        if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
            if (text.find('.') != Str::npos) {
                CORVANE_TRY_ASSIGN(Release release, release::parse(group, cursor));
                return Bound::stable(release);
            }
            CORVANE_TRY_ASSIGN(Date date, date::parse(group, cursor));
            return Bound::nightly(date);
        }
    }
    return Error::group(host, group,
                        "expected rustc release number like 1.85, or nightly date like " + time::today().to_string());
}

std::strong_ordering partial_cmp(const Version& version, const Bound& bound) {
    if (bound.kind() == Bound::Nightly) {
        switch (version.channel.kind) {
        case Channel::Stable:
        case Channel::Beta: return std::strong_ordering::less;
        case Channel::Nightly: return version.channel.date <=> bound.date();
        case Channel::Dev: return std::strong_ordering::greater;
        }
    }
    const Release& r = bound.release();
    if (auto c = version.minor <=> r.minor; c != 0) return c;
    return version.patch <=> r.patch.value_or(0);
}

} // namespace corvane::bound
