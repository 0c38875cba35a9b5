// Release numbers of the 1.x line, as written in selectors: 1.34 or 1.34.2.
#pragma once

#include "error.hpp"
#include "iter.hpp"

namespace corvane {

struct Release {
    uint16_t minor = 0;
    Optional<uint16_t> patch;
};

namespace release {

Optional<Release> try_parse(IterImpl& cursor);
// As try_parse, with every failure reported over `group`.
Result<Release> parse(Tree group, IterImpl& cursor);

} // namespace release
} // namespace corvane
