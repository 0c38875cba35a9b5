// Reading the output of `rustc -vV`: at compile time in version.cpp, for the
// compiler that builds corvane, and by the command line for the toolchains
// it runs. Apart from version.hpp, which nearly every file of the core
// includes and only one of them needs this in.
#pragma once

#include "days.hpp"
#include "version.hpp"

namespace corvane {

namespace version {

namespace detail {

constexpr Str trim(Str s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The value of the line `key: value` in `rustc -vV` output.
constexpr Optional<Str> field(Str text, Str key) {
    while (!text.empty()) {
        auto eol = text.find('\n');
        Str line = text.substr(0, eol);
        text = eol == Str::npos ? Str{} : text.substr(eol + 1);
        if (line.starts_with(key) && line.substr(key.size()).starts_with(':')) return trim(line.substr(key.size() + 1));
    }
    return none;
}

} // namespace detail

// A release as rustc prints it (`1.95.0`, `1.97.0-beta.3`, `1.86.0-nightly`,
// `1.86.0-dev`). A nightly takes its date from `commit_date`, the day before
// the date in the toolchain's name, and cannot be read without it.
constexpr Optional<Version> parse_release(Str release, Optional<Date> commit_date) {
    release = detail::trim(release);
    auto dash = release.find('-');
    Str numbers = release.substr(0, dash);
    Str tag = dash == Str::npos ? Str{} : release.substr(dash + 1);

    auto dot1 = numbers.find('.');
    if (dot1 == Str::npos || numbers.substr(0, dot1) != "1") return none;
    Str rest = numbers.substr(dot1 + 1);
    auto dot2 = rest.find('.');
    if (dot2 == Str::npos) return none;
    auto minor = parse_decimal<uint16_t>(rest.substr(0, dot2));
    auto patch = parse_decimal<uint16_t>(rest.substr(dot2 + 1));
    if (!minor || !patch) return none;

    Version v{*minor, *patch, Channel::stable()};
    if (tag.empty() && dash == Str::npos) return v;
    if (tag == "beta" || (tag.starts_with("beta.") && parse_decimal<uint32_t>(tag.substr(5)))) {
        v.channel = Channel::beta();
    } else if (tag == "nightly") {
        if (!commit_date) return none;
        auto day = date::next_day(*commit_date);
        if (!day) return none;
        v.channel = Channel::nightly(*day);
    } else if (tag == "dev") {
        v.channel = Channel::dev();
    } else {
        return none;
    }
    return v;
}

// The whole output of `rustc -vV`: its `release:` and `commit-date:` lines.
constexpr Optional<Version> parse_rustc_verbose(Str text) {
    auto release = detail::field(text, "release");
    if (!release) return none;
    Optional<Date> commit_date;
    if (auto line = detail::field(text, "commit-date")) commit_date = date::parse_iso(*line);
    return parse_release(*release, commit_date);
}

// Whether the text names a nightly without a commit date that can be read:
// the nightly's date, which the release line does not give.
constexpr bool nightly_without_date(Str text) {
    auto release = detail::field(text, "release");
    if (!release) return false;
    auto dash = release->find('-');
    if (dash == Str::npos || release->substr(dash + 1) != "nightly") return false;
    auto line = detail::field(text, "commit-date");
    return !line || !date::parse_iso(*line);
}

} // namespace version

} // namespace corvane
