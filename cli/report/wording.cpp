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
    // `safe` qualifies items of `unsafe extern` blocks, stable since 1.82;
    // the parser knew it earlier. An estimate.
    {Said::ConstTwice, 80, "expected one of `async`, `extern`, `fn`, `safe`, or `unsafe`, found keyword `const`"},
    {Said::ConstTwice, 0, "expected one of `async`, `extern`, `fn`, or `unsafe`, found keyword `const`"},
    {Said::ConstTwiceHelp, 0, "`const` already used earlier, remove this one"},
    {Said::ConstInTrait, 0, "functions in traits cannot be declared const"},
    {Said::ConstInTraitLabel, 0, "functions in traits cannot be const"},
    // An estimate, as for `safe`.
    {Said::ConstInTraitImpl, 80, "functions in trait impls cannot be declared const"},
    {Said::ConstInTraitImpl, 0, "functions in traits cannot be declared const"},
    {Said::ConstInTraitImplLabel, 80, "functions in trait impls cannot be const"},
    {Said::ConstInTraitImplLabel, 0, "functions in traits cannot be const"},
    {Said::ConstRemovalHelp, 80, "remove the `const`"},
    {Said::ConstRemovalHelp, 0, ""},
    {Said::ConstAndAsync, 0, "functions cannot be both `const` and `async`"},
    {Said::ConstAndAsyncLabel, 0, "`const` because of this"},
    // An estimate, as for `safe`: since then the qualifier is named, and the
    // error stands on it.
    {Said::ConstInExtern, 80, "functions in `extern` blocks cannot have `const` qualifier"},
    {Said::ConstInExtern, 0, "functions in `extern` blocks cannot have qualifiers"},
    {Said::ConstInExternHelp, 80, "remove the `const` qualifier"},
    {Said::ConstInExternHelp, 0, "remove the qualifiers"},
    {Said::InExternBlock, 0, "in this `extern` block"},
};

// The newest when no compiler is named.
constexpr std::uint16_t kNewest = 0xFFFF;
constexpr Version kOldest{};

std::uint16_t release(const Version* rustc) { return rustc ? rustc->minor : kNewest; }

} // namespace

std::string_view words(Said said, const Version* rustc) {
    for (const Wording& w : kTable)
        if (w.said == said && release(rustc) >= w.since) return w.text;
    return {};
}

bool extern_error_on_const(const Version* rustc) {
    return words(Said::ConstInExtern, rustc) != words(Said::ConstInExtern, &kOldest);
}

} // namespace corvane::cli::wording
