// The argument of `since` and `before`: a release number or a nightly date,
// and the one comparison of a compiler version with it.
#pragma once

#include "date.hpp"
#include "error.hpp"
#include "iter.hpp"
#include "release.hpp"
#include "version.hpp"

namespace corvane {

class Bound {
public:
    enum Kind : uint8_t { Stable, Nightly };

    static Bound stable(Release release) { return Bound(Stable, release, {}); }
    static Bound nightly(Date date) { return Bound(Nightly, {}, date); }

    Kind kind() const { return kind_; }
    const Release& release() const { return release_; }
    const Date& date() const { return date_; }

private:
    Bound(Kind kind, Release release, Date date) : kind_(kind), release_(release), date_(date) {}

    Kind kind_;
    Release release_;
    Date date_;
};

// The three ways a compiler version can stand to a bound.
enum class Ordering : int8_t { Less = -1, Equal = 0, Greater = 1 };

namespace bound {

// Reads a bound from the cursor over the inner tokens of `group`, which is
// used only to place errors.
Result<Bound> parse(Tree group, IterImpl& cursor);

// Stable and beta compilers come before every nightly date and dev builds
// after; a release bound looks at the numbers only, a missing patch being 0.
Ordering partial_cmp(const Version& version, const Bound& bound);

} // namespace bound
} // namespace corvane
