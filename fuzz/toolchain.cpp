// The readers of the compiler a command decides for: the text `rustc -vV`
// prints (as `--rustc -` reads it from standard input) and the names
// `--rustc` takes.
//
// Input: any text (fuzz/corpus/toolchain holds outputs of `rustc -vV` and
// `rustc -V` of each channel). Checked, beyond not crashing:
// - a version read from the text, and one read from it as a name, reads
//   back from its description (`1.70.0-beta`, `1.85.0-nightly-2025-01-01`)
//   as the same version (a nightly read from rustc's words, when the
//   calendar gives its date the release it says);
// - the text with CRLF line breaks reads as the same version, or fails
//   alike.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/calendar.hpp"
#include "project/toolchain.hpp"

namespace {

using namespace corvane;
using cli::Expected;

[[noreturn]] void fail(const char* what, std::string_view input, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n--- input:\n%.*s\n", what, detail.c_str(), int(input.size()), input.data());
    std::abort();
}

// `verbose`: read from rustc's own words, which say the release of a nightly
// even where the calendar would give another; a name says only the date,
// so such a nightly has no name to read back from.
void reads_back(const Expected<Version>& read, std::string_view input, bool verbose) {
    if (!read.ok()) return;
    if (verbose && read.value().channel.kind == Channel::Nightly) {
        std::optional<calendar::NightlyRelease> r = calendar::nightly_release(read.value().channel.date);
        if (!r || (r->minor != read.value().minor && r->alternative != read.value().minor)) return;
    }
    std::string described = cli::toolchain::describe(read.value());
    Expected<Version> again = cli::toolchain::parse_name(described);
    if (!again.ok()) fail("a description does not read back", input, described + ": " + again.error().message);
    if (again.value() != read.value()) fail("a description reads back as another version", input, described);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    Expected<Version> verbose = cli::toolchain::parse_verbose(input);
    reads_back(verbose, input, true);
    reads_back(cli::toolchain::parse_name(input), input, false);

    if (input.find('\r') == std::string_view::npos) {
        std::string crlf;
        for (char c : input)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        Expected<Version> again = cli::toolchain::parse_verbose(crlf);
        if (again.ok() != verbose.ok() || (again.ok() && again.value() != verbose.value()))
            fail("CRLF line breaks change what is read", input,
                 again.ok() ? cli::toolchain::describe(again.value()) : again.error().message);
    }
    return 0;
}
