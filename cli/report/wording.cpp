#include "report/wording.hpp"

namespace corvane::cli::wording {

namespace {

// One wording, from the release that first words it so. Of a message's
// wordings the newest comes first.
struct Wording {
    Said said;
    std::uint16_t since;
    std::string_view text;
};

// What was seen: Debian's rustc 1.63 words each message the last way below,
// rustc 1.95 and 1.96 the first. The release between them that changed a
// wording is known for one (the change is named); for the others it is not
// known from a compiler at hand, and the release given is an estimate, so
// a compiler of 1.64 to 1.94 may word them otherwise.
constexpr Wording kTable[] = {
    // rust-lang/rust#147438, in review until October 2025: 1.92 at the earliest.
    {Said::FileModule, 92, "file modules in proc macro input are unstable"},
    {Said::FileModule, 0, "non-inline modules in proc macro input are unstable"},
    // An estimate, of long standing in the compiler tier: "1.78 or so".
    {Said::UnresolvedMacro, 78, "cannot find `{}` in `{}`"},
    {Said::UnresolvedMacro, 0, "failed to resolve: could not find `{}` in `{}`"},
};

// The newest when no compiler is named.
constexpr std::uint16_t kNewest = 0xFFFF;

std::uint16_t release(const Version* rustc) { return rustc ? rustc->minor : kNewest; }

} // namespace

std::string_view words(Said said, const Version* rustc) {
    for (const Wording& w : kTable)
        if (w.said == said && release(rustc) >= w.since) return w.text;
    return {};
}

} // namespace corvane::cli::wording
