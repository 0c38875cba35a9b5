// `corvane expand` and the use finder over generated Rust files.
//
// The input is a list of choices: the first bytes pick a byte order mark,
// the line breaks (LF, CRLF or mixed), the imports and the compiler; every
// later byte picks a part of the next item: doc comments, stacked attributes
// (corvane's, imported ones, built-in ones, malformed ones, in `cfg_attr`),
// what separates them (spaces, line breaks, invisible whitespace) and the
// item itself (functions, structs, `macro_rules!`, modules with uses inside).
// Each item is named `fN`, so that the output can be searched for it.
//
// Checked on every file:
// - a file without uses comes out byte for byte as it went in;
// - every item without a use comes out byte for byte, in order;
// - a file with only CRLF line breaks keeps them, and a file with only LF
//   gets no CR;
// - the output lexes;
// - an item is in the output exactly when the core keeps it: every
//   selector on it holds for the compiler, and no use on it is malformed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lexer.hpp"
#include "project/toolchain.hpp"
#include "rewrite/expanded_file.hpp"
#include "uses/inspect.hpp"

namespace {

using namespace corvane;
using host::NodeId;

class Choices {
public:
    Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    unsigned pick(unsigned n) { return done() ? 0 : data_[at_++] % n; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

constexpr std::string_view kVersions[] = {"1.60", "1.95", "1.86.0-beta.2", "nightly-2025-01-01", "1.75.0-dev"};

constexpr std::string_view kAttributes[] = {
    "#[corvane::since(1.70)]",
    "#[corvane::before(1.80)]",
    "#[corvane::nightly]",
    "#[::corvane::any(stable, beta)]",
    "#[corvane::attr(since(1.61), const)]",
    "#[corvane::attr(stable, inline)]",
    "#[inline]",
    "#[cfg_attr(all(), corvane::since(1.0))]",
    "#[since(1.50)]",
    "#[cv::not(nightly)]",
    "#[corvane::since(1.x)]",
    "#[doc = \"text\"]",
    "/// doc",
    "/** block doc */",
    "#[derive(Clone)]",
    "#[when(beta, cold)]",
    "// a plain comment",
    "#[corvane::all(since(2025-01-01), nightly)]",
};

// `@` is the item's name, `~` a line break.
constexpr std::string_view kItems[] = {
    "fn @() {}",
    "pub fn @() -> u8 {~    1~}",
    "struct @;",
    "fn @() -> bool { corvane::cfg!(stable) }",
    "macro_rules! @ { () => { #[corvane::since(1.0)] fn g() {} } }",
    "mod @ {~    #[corvane::since(1.0)]~    pub fn g() {}~}",
    "const @: bool = cv::cfg!(nightly);",
    "fn @() {~    /// inner doc~    #[corvane::before(1.0)]~    fn g() {}~}",
    "pub const fn @() -> u32 { 42 }",
};

constexpr std::string_view kNoise = "\xE2\x80\x8E"; // U+200E, whitespace to Rust

struct Generated {
    std::string text;
    std::string version;
    struct Item {
        std::string name;
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    std::vector<Item> items;
};

Generated generate(Choices& c) {
    Generated g;
    unsigned flags = c.pick(256);
    unsigned breaks = (flags >> 1) % 3; // LF, CRLF, mixed
    g.version = kVersions[c.pick(std::size(kVersions))];
    auto eol = [&] { return breaks == 0 ? "\n" : breaks == 1 ? "\r\n" : (c.pick(2) ? "\r\n" : "\n"); };
    if (flags & 1) g.text += "\xEF\xBB\xBF";
    if (flags & 8) g.text += std::string("//! The crate.") + eol();
    if (flags & 16) g.text += std::string("use corvane::{since, attr as when};") + eol();
    if (flags & 32) g.text += std::string("use corvane as cv;") + eol();
    for (unsigned n = 0; !c.done() && n < 64; ++n) {
        Generated::Item item;
        item.name = "f" + std::to_string(n);
        item.begin = g.text.size();
        for (unsigned a = c.pick(5); a > 0; --a) {
            std::string_view attribute = kAttributes[c.pick(std::size(kAttributes))];
            g.text += attribute;
            switch (attribute.starts_with("//") ? 0 : c.pick(5)) {
            case 0: g.text += eol(); break;
            case 1: g.text += " "; break;
            case 2: g.text += std::string(eol()) + "    "; break;
            case 3: g.text += std::string(kNoise); break;
            default: g.text += std::string("  ") + eol(); break;
            }
        }
        for (char ch : kItems[c.pick(std::size(kItems))]) {
            if (ch == '@')
                g.text += item.name;
            else if (ch == '~')
                g.text += eol();
            else
                g.text += ch;
        }
        item.end = g.text.size();
        g.items.push_back(item);
        g.text += eol();
        if (c.pick(4) == 0) g.text += eol();
    }
    return g;
}

[[noreturn]] void fail(const char* what, const Generated& g, const std::string& out) {
    std::fprintf(stderr, "%s\n--- version %s, input:\n%s\n--- output:\n%s\n", what, g.version.c_str(), g.text.c_str(),
                 out.c_str());
    std::abort();
}

bool has_bare_lf(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) return true;
    return false;
}

// Every identifier of the output, at any depth.
void identifiers(const host::Arena& arena, std::vector<NodeId> pending, std::vector<std::string>& out) {
    while (!pending.empty()) {
        NodeId id = pending.back();
        pending.pop_back();
        const host::Node& n = arena.node(id);
        if (n.kind == CV_IDENT) out.emplace_back(n.text, n.len);
        if (n.kind <= CV_GROUP_NONE)
            for (NodeId child : arena.children(n))
                pending.push_back(child);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Choices choices(data, size);
    Generated g = generate(choices);
    cli::Expected<Version> compiler = cli::toolchain::parse_name(g.version);
    if (!compiler.ok()) std::abort();
    const Version& version = compiler.value();

    host::Arena arena;
    auto lexed = cli::Source::lex(arena, "generated.rs", g.text, host::Edition::E2021);
    if (!lexed.ok()) fail("a generated file does not lex", g, "");
    const cli::Source& source = lexed.value();

    // What the core decides for each top-level item, and which items hold a
    // use that changes them.
    std::map<std::string, bool> kept;
    std::vector<cli::Range> changed;
    cli::uses::for_each(arena, source.top(), [&](const cli::uses::Record& use) {
        if (use.context.in_definition || use.in_cfg_attr) return;
        changed.push_back(source.use_range(use, use.sequence));
        if (use.sequence.data() != source.top().data() || use.form != cli::uses::Form::Attribute) return;
        const cli::uses::Item& item = use.item();
        std::string name;
        for (NodeId id : item.nodes) {
            const host::Node& n = arena.node(id);
            std::string_view text(n.text, n.len);
            if (n.kind == CV_IDENT && text.size() > 1 && text[0] == 'f' &&
                text.find_first_not_of("0123456789", 1) == std::string_view::npos) {
                name = text;
                break;
            }
        }
        if (name.empty()) return;
        bool& keep = kept.try_emplace(name, true).first->second;
        cli::Inspection found = cli::inspect(arena, source, use);
        if (!found.errors.empty() || found.skipped)
            keep = false;
        else if (!use.is(CV_MACRO_ATTR) && found.selector && !found.selector->eval(version))
            keep = false;
    });

    cli::Expansion out;
    try {
        out = cli::expand_source(arena, source, version);
    } catch (const std::exception& e) {
        fail((std::string("internal error: ") + e.what()).c_str(), g, "");
    }
    if (changed.empty() && out.text != g.text) fail("a file without uses changed", g, out.text);

    // Items without a use, byte for byte and in order.
    std::size_t from = 0;
    for (const Generated::Item& item : g.items) {
        bool touched = false;
        for (cli::Range r : changed)
            touched = touched || (r.begin < item.end && r.end > item.begin);
        if (touched) continue;
        std::string_view text = std::string_view(g.text).substr(item.begin, item.end - item.begin);
        std::size_t found = out.text.find(text, from);
        if (found == std::string::npos) fail(("an item without uses changed: " + item.name).c_str(), g, out.text);
        from = found + text.size();
    }

    if (!has_bare_lf(g.text) && has_bare_lf(out.text)) fail("a bare LF in the output of a CRLF file", g, out.text);
    if (g.text.find('\r') == std::string::npos && out.text.find('\r') != std::string::npos)
        fail("a CR in the output of an LF file", g, out.text);

    host::Arena again;
    host::Lexed relexed = host::lex(again, out.text);
    if (!relexed.ok()) fail(("the output does not lex: " + relexed.error->message).c_str(), g, out.text);
    std::vector<std::string> names;
    identifiers(again, cli::uses::top_level(again, relexed.stream), names);
    for (const auto& [name, keep] : kept) {
        bool present = false;
        for (const std::string& n : names)
            present = present || n == name;
        if (present != keep)
            fail(("item " + name +
                  (keep ? " was dropped though the core keeps it" : " was kept though the core drops it"))
                     .c_str(),
                 g, out.text);
    }
    return 0;
}
