// The compiler a selector is decided against: its release number and
// channel, and the one compiled-in value describing the compiler that built
// corvane.
#pragma once

#include "date.hpp"

namespace corvane {

struct Channel {
    enum Kind : uint8_t { Stable, Beta, Nightly, Dev };

    Kind kind = Stable;
    Date date; // the nightly's date; meaningful for Nightly only

    static constexpr Channel stable() { return {Stable, {}}; }
    static constexpr Channel beta() { return {Beta, {}}; }
    static constexpr Channel nightly(Date date) { return {Nightly, date}; }
    static constexpr Channel dev() { return {Dev, {}}; }

    friend constexpr bool operator==(const Channel& a, const Channel& b) {
        return a.kind == b.kind && (a.kind != Nightly || a.date == b.date);
    }
    friend constexpr bool operator!=(const Channel& a, const Channel& b) { return !(a == b); }
};

struct Version {
    uint16_t minor = 0;
    uint16_t patch = 0;
    Channel channel;

    friend constexpr bool operator==(const Version& a, const Version& b) {
        return a.minor == b.minor && a.patch == b.patch && a.channel == b.channel;
    }
    friend constexpr bool operator!=(const Version& a, const Version& b) { return !(a == b); }
};

extern const Version COMPILER_VERSION;

} // namespace corvane
