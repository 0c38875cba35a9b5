/*
 * Reads the argument a compiler version is compared with, and does the comparison. The first token
 * is only peeked at, and the release or date reader it selects then parses from the same cursor,
 * with errors passed up unchanged. Comparison packs fields into integers that order as the
 * versions do.
 */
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
            // `1.85` is one literal, so its dot selects the release reader; the `2025` that begins
            // `2025-02-25` has none.
            if (text.find('.') != Str::npos) {
                CORVANE_TRY_ASSIGN(Release release, release::parse(group, cursor));
                return Bound::stable(release);
            }
            CORVANE_TRY_ASSIGN(Date date, date::parse(group, cursor));
            return Bound::nightly(date);
        }
    }
    return Error::group(
        host, group, "expected rustc release number like 1.85, or nightly date like " + time::today(host).to_string());
}

namespace {
Ordering compare(uint32_t a, uint32_t b) {
    if (a < b) return Ordering::Less;
    return a == b ? Ordering::Equal : Ordering::Greater;
}
// The minor sits above all 16 bits of the patch: 1.85.1 gives 5570561, below 5636096 for 1.86.0.
uint32_t release_key(uint16_t minor, uint16_t patch) { return static_cast<uint32_t>(minor) << 16 | patch; }
} // namespace

Ordering partial_cmp(const Version& version, const Bound& bound) {
    if (bound.kind() == Bound::Nightly) {
        switch (version.channel.kind) {
        case Channel::Stable:
        case Channel::Beta: return Ordering::Less;
        case Channel::Nightly: return compare(version.channel.date.key(), bound.date().key());
        case Channel::Dev: return Ordering::Greater;
        }
    }
    const Release& r = bound.release();
    return compare(release_key(version.minor, version.patch), release_key(r.minor, r.patch.value_or(0)));
}

} // namespace corvane::bound
