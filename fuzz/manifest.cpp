// The reader of Cargo.toml over any bytes.
//
// Input: a manifest as it stands (the Cargo.toml files of the fixtures and
// of fuzz/corpus/manifest are seeds).
//
// Checked on every input, beyond not crashing (ASan, UBSan):
// - the same text with CRLF line breaks, and with a comment appended on a
//   line of its own (unless it ends in a bare CR), is read alike: the same fields, or the same failure
//   with the same line (a multi-line string keeps its line breaks, so they
//   are compared as LF);
// - nesting is refused past cargo's limit: a file read, with a line nesting
//   arrays 80 deep appended under a table of its own, is read; 81 deep, it
//   fails, saying so;
// - the time is linear in the input: the text with its middle third written
//   eight times over takes at most 32 times as long (measured only when that
//   takes 20 ms or more, the least of three runs).
//
// With CORVANE_FUZZ_SHOW=1, each input's reading is printed as one line of
// JSON instead, for scripts/fuzz_manifest_cargo.py to compare with cargo.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "project/manifest.hpp"
#include "report/json.hpp"

namespace {

using namespace corvane::cli;

std::string lf(std::string s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
    return out;
}

// The reading, its strings with LF line breaks, as a text to compare.
std::string described(const Expected<manifest::Manifest>& read) {
    if (!read.ok()) return "failure: " + read.error().message;
    const manifest::Manifest& m = read.value();
    std::string s =
        std::string("package ") + (m.package ? "yes" : "no") + ", workspace " + (m.workspace ? "yes" : "no") + "\n";
    for (const auto& [field, written] : m.fields)
        s += std::string(manifest::key_of(field)) + (written.inherited ? " inherited" : "") + " = " +
             lf(written.value.value_or("(none)")) + "\n";
    for (const auto& [field, value] : m.workspace_fields)
        s += "workspace " + std::string(manifest::key_of(field)) + " = " + lf(value) + "\n";
    if (m.workspace_path) s += "workspace path = " + lf(*m.workspace_path) + "\n";
    for (const std::string& member : m.members)
        s += "member " + lf(member) + "\n";
    for (const std::string& folder : m.exclude)
        s += "exclude " + lf(folder) + "\n";
    return s;
}

std::string json_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const std::string& item : items)
        out += (out.size() > 1 ? "," : "") + json::quote(item);
    return out + "]";
}

void show(const Expected<manifest::Manifest>& read) {
    if (!read.ok()) {
        std::printf("{\"error\":%s}\n", json::quote(read.error().message).c_str());
        return;
    }
    const manifest::Manifest& m = read.value();
    auto field = [&](manifest::Field f) {
        auto it = m.fields.find(f);
        if (it == m.fields.end()) return std::string("null");
        if (it->second.inherited) return std::string("\"(workspace)\"");
        return json::quote(*it->second.value);
    };
    auto inherited = [&](manifest::Field f) {
        auto it = m.workspace_fields.find(f);
        return it == m.workspace_fields.end() ? std::string("null") : json::quote(it->second);
    };
    std::printf("{\"package\":%s,\"rust_version\":%s,\"edition\":%s,\"workspace\":%s,\"workspace_rust_version\":%s,"
                "\"workspace_edition\":%s,\"members\":%s,\"exclude\":%s}\n",
                m.package ? "true" : "false", field(manifest::Field::RustVersion).c_str(),
                field(manifest::Field::Edition).c_str(), m.workspace ? "true" : "false",
                inherited(manifest::Field::RustVersion).c_str(), inherited(manifest::Field::Edition).c_str(),
                json_list(m.members).c_str(), json_list(m.exclude).c_str());
}

[[noreturn]] void fail(const char* what, std::string_view input, const std::string& a, const std::string& b) {
    std::fprintf(stderr, "%s\n--- input:\n%.*s\n--- read:\n%s\n--- against:\n%s\n", what, int(input.size()),
                 input.data(), a.c_str(), b.c_str());
    std::abort();
}

double seconds_to_read(const std::string& text) {
    double least = 1e9;
    for (int run = 0; run < 3; ++run) {
        auto begin = std::chrono::steady_clock::now();
        (void)manifest::parse(text, "Cargo.toml");
        least = std::min(least, std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    return least;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    Expected<manifest::Manifest> read = manifest::parse(input, "Cargo.toml");
    if (const char* want = std::getenv("CORVANE_FUZZ_SHOW"); want && std::string_view(want) == "1") {
        show(read);
        return 0;
    }
    std::string first = described(read);

    if (input.find('\r') == std::string::npos) {
        std::string crlf;
        for (char c : input)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        std::string again = described(manifest::parse(crlf, "Cargo.toml"));
        if (again != first) fail("CRLF line breaks change the reading", input, first, again);
    }
    // A line break after a bare CR would make it a CRLF.
    bool ends_line = input.empty() || input.back() == '\n';
    if (input.empty() || input.back() != '\r') {
        std::string commented = input + (ends_line ? "" : "\n") + "# appended\n";
        std::string again = described(manifest::parse(commented, "Cargo.toml"));
        if (again != first) fail("an appended comment changes the reading", input, first, again);
    }

    if (read.ok() && input.find("corvane-fuzz-depth") == std::string::npos) {
        std::string table = input + (ends_line ? "" : "\n") + "[corvane-fuzz-depth]\nx = ";
        std::string deepest = table + std::string(80, '[') + std::string(80, ']') + "\n";
        std::string deeper = table + std::string(81, '[') + std::string(81, ']') + "\n";
        Expected<manifest::Manifest> at_limit = manifest::parse(deepest, "Cargo.toml");
        if (!at_limit.ok()) fail("arrays 80 deep are refused", input, first, at_limit.error().message);
        Expected<manifest::Manifest> past = manifest::parse(deeper, "Cargo.toml");
        if (past.ok() || past.error().message.find("nested deeper than 80") == std::string::npos)
            fail("arrays 81 deep are not refused for their depth", input, first, described(past));
    }

    std::size_t third = input.size() / 3;
    if (third > 0) {
        std::string longer = input.substr(0, third);
        for (int n = 0; n < 8; ++n)
            longer += input.substr(third, third);
        longer += input.substr(2 * third);
        auto begin = std::chrono::steady_clock::now();
        (void)manifest::parse(longer, "Cargo.toml");
        double once = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (once >= 0.02) {
            double grown = seconds_to_read(longer), base = seconds_to_read(input);
            if (grown > 32 * base + 0.02)
                fail("eight times the middle takes more than 32 times as long", input, std::to_string(base) + " s",
                     std::to_string(grown) + " s");
        }
    }
    return 0;
}
