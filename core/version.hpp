// The compiler a selector is decided against: its release number and
// channel, and the one compiled-in value describing the compiler that built
// corvane.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "date.hpp"
#include "digits.hpp"

namespace corvane {

struct Channel {
    enum Kind : std::uint8_t { Stable, Beta, Nightly, Dev };

    Kind kind = Stable;
    Date date; // the nightly's date; meaningful for Nightly only

    static constexpr Channel stable() { return {Stable, {}}; }
    static constexpr Channel beta() { return {Beta, {}}; }
    static constexpr Channel nightly(Date date) { return {Nightly, date}; }
    static constexpr Channel dev() { return {Dev, {}}; }

    friend constexpr bool operator==(const Channel& a, const Channel& b) {
        return a.kind == b.kind && (a.kind != Nightly || a.date == b.date);
    }
};

struct Version {
    std::uint16_t minor = 0;
    std::uint16_t patch = 0;
    Channel channel;

    friend constexpr bool operator==(const Version&, const Version&) = default;
};

extern const Version COMPILER_VERSION;

namespace version {

namespace detail {

constexpr std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The value of the line `key: value` in `rustc -vV` output.
constexpr std::optional<std::string_view> field(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        auto eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (line.starts_with(key) && line.substr(key.size()).starts_with(':')) return trim(line.substr(key.size() + 1));
    }
    return std::nullopt;
}

} // namespace detail

// A release as rustc prints it (`1.95.0`, `1.97.0-beta.3`, `1.86.0-nightly`,
// `1.86.0-dev`). A nightly takes its date from `commit_date`, the day before
// the date in the toolchain's name, and cannot be read without it.
constexpr std::optional<Version> parse_release(std::string_view release, std::optional<Date> commit_date) {
    release = detail::trim(release);
    auto dash = release.find('-');
    std::string_view numbers = release.substr(0, dash);
    std::string_view tag = dash == std::string_view::npos ? std::string_view{} : release.substr(dash + 1);

    auto dot1 = numbers.find('.');
    if (dot1 == std::string_view::npos || numbers.substr(0, dot1) != "1") return std::nullopt;
    std::string_view rest = numbers.substr(dot1 + 1);
    auto dot2 = rest.find('.');
    if (dot2 == std::string_view::npos) return std::nullopt;
    auto minor = parse_decimal<std::uint16_t>(rest.substr(0, dot2));
    auto patch = parse_decimal<std::uint16_t>(rest.substr(dot2 + 1));
    if (!minor || !patch) return std::nullopt;

    Version v{*minor, *patch, Channel::stable()};
    if (tag.empty() && dash == std::string_view::npos) return v;
    if (tag == "beta" || (tag.starts_with("beta.") && parse_decimal<std::uint32_t>(tag.substr(5)))) {
        v.channel = Channel::beta();
    } else if (tag == "nightly") {
        if (!commit_date) return std::nullopt;
        auto day = date::next_day(*commit_date);
        if (!day) return std::nullopt;
        v.channel = Channel::nightly(*day);
    } else if (tag == "dev") {
        v.channel = Channel::dev();
    } else {
        return std::nullopt;
    }
    return v;
}

// The whole output of `rustc -vV`: its `release:` and `commit-date:` lines.
constexpr std::optional<Version> parse_rustc_verbose(std::string_view text) {
    auto release = detail::field(text, "release");
    if (!release) return std::nullopt;
    std::optional<Date> commit_date;
    if (auto line = detail::field(text, "commit-date")) commit_date = date::parse_iso(*line);
    return parse_release(*release, commit_date);
}

} // namespace version
} // namespace corvane
