// `corvane prune`, run as a user runs it, on files made of gates that the
// minimum settles, simplifies or leaves, and on the fixtures as they stand.
//
// Input: one that begins with a byte below 0x09 is a list of choices: the
// minimum (1.30 to 1.99), a byte order mark, the line breaks (LF, CRLF or
// mixed), the crate's imports, then items with stacked attributes (uses of
// every macro over releases around the minimum, in `cfg_attr`, imported,
// under another name; doc comments, built-in attributes) and bodies (uses
// inside functions, modules and `macro_rules!`). Any other input is a Rust
// file (the fixtures of cli/tests and tests/ui are seeds), pruned under the
// lowest and the highest release its uses name.
//
// The file is written to a folder of its own and pruned twice, once for the
// diff and once with --write. Checked, when prune takes the file:
// - the pruned file lexes;
// - pruning it again finds nothing to prune;
// - the printed diff, applied to the file, gives what --write wrote;
// - every item that holds no use comes out byte for byte, in order (choices
//   only, where the items are known);
// - `expand` of the file and of the pruned file give the same tokens for
//   every compiler the minimum admits that is sampled: its release and
//   patches, later releases, beta, nightly and development builds (for a
//   file as it stands, when its top level reads as items), where the file
//   builds for that compiler; nor is a file compared either of whose
//   expansions keeps a `$` outside a macro's definition (expand leaves the use that
//   holds it as written, with its item and the item's other uses).
// When prune refuses the file, it leaves it as it was.
//
// Where the two expansions may differ without fault, both are brought to one
// form before they are compared: the `#[allow(clippy::incompatible_msrv)]`
// that a kept item gets goes (a pruned gate has no newer API to allow);
// a run of attributes is taken in any order (prune writes an addition of
// `attr` where the use stood, the macro before the item's other
// attributes); `#[cfg_attr(all(), A, B)]` is `#[A] #[B]`, and so is `cfg_attr` under any
// other condition that holds, once with every option of the build (`test`,
// features) set and once with none (which also decides `#[cfg]`, as prune
// may write one), each expanded again (prune settles a use inside
// `cfg_attr`, which `expand` leaves as written); the crate's imports and
// `extern crate corvane` go (prune takes out those it leaves unused); the bodies of
// `macro_rules!` are left out (prune settles the uses in them, which
// `expand` leaves to the macro's call). A gate that never holds takes its
// doc comments and attributes with its item in both.
//
// `corvane migrate` runs on every input too, with each `no_…` cfg the file
// names mapped to a `before` and each `has_…` to a `since` (the shape of
// build-script probes). Checked, when migrate takes the file:
// - the migrated file lexes;
// - migrating it again finds nothing to do;
// - the printed diff, applied to the file, gives what --write wrote, so no
//   byte outside an edit changed;
// - `check` of the migrated file reports no error that the file did not have.
// When migrate refuses the file, it leaves it as it was.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "analysis/calendar.hpp"
#include "analysis/settling.hpp"
#include "flags/run.hpp"
#include "lexer.hpp"
#include "report/diagnostic.hpp"
#include "report/status.hpp"
#include "rewrite/expanded_file.hpp"
#include "uses/finder.hpp"
#include "uses/inspect.hpp"
#include "uses/items.hpp"

namespace {

using namespace corvane;
using host::NodeId;

class Choices {
public:
    Choices(std::string_view data) : data_(data) {}
    bool done() const { return at_ >= data_.size(); }
    unsigned pick(unsigned n) { return done() ? 0 : static_cast<unsigned char>(data_[at_++]) % n; }

private:
    std::string_view data_;
    std::size_t at_ = 0;
};

// `{m}` is the minimum's minor release, `{m-1}` one before it, and so on; a
// piece is a use when it names the crate or an imported macro.
constexpr std::string_view kAttributes[] = {
    "#[corvane::since(1.{m})]",
    "#[corvane::since(1.{m-1})]",
    "#[corvane::since(1.{m+1})]",
    "#[corvane::before(1.{m})]",
    "#[corvane::before(1.{m+1})]",
    "#[corvane::before(1.{m-5})]",
    "#[corvane::stable(1.{m-1})]",
    "#[corvane::since(1.{m}.1)]",
    "#[corvane::nightly]",
    "#[corvane::not(nightly)]",
    "#[corvane::any(since(1.{m}), nightly)]",
    "#[corvane::all(since(1.{m-3}), not(nightly))]",
    "#[corvane::all(since(1.{m-3}), before(1.{m+4}))]",
    "#[corvane::not(since(1.{m+2}))]",
    "#[corvane::since(2019-01-01)]",
    "#[corvane::attr(since(1.{m-1}), inline)]",
    "#[corvane::attr(since(1.{m-2}), const)]",
    "#[corvane::attr(before(1.{m}), cold)]",
    "#[corvane::attr(any(since(1.{m}), beta), must_use)]",
    "#[cv::since(1.{m-1})]",
    "#[since(1.{m-1})]",
    "#[before(1.{m})]",
    "#[when(since(1.{m}), must_use)]",
    "#[cfg_attr(all(), corvane::since(1.{m-1}))]",
    "#[cfg_attr(test, corvane::before(1.{m}))]",
    "#[corvane::since(1.x)]",
    "#[inline]",
    "/// doc",
    "/** block doc */",
    "#[doc = \"text\"]",
    "#[derive(Clone)]",
    "#[allow(dead_code)]",
    "// a plain comment",
};

// `@` is the item's name, `~` a line break.
constexpr std::string_view kItems[] = {
    "fn @() {}",
    "pub fn @() -> u8 {~    1~}",
    "struct @;",
    "fn @() -> bool {~    corvane::cfg!(since(1.{m-1}))~}",
    "const @: bool = cv::cfg!(before(1.{m}));",
    "macro_rules! @ {~    () => {~        #[corvane::since(1.{m-1})]~        fn g() {}~    };~}",
    "mod @ {~    #[corvane::before(1.{m})]~    pub fn g() {}~    #[corvane::since(1.{m})]~    pub fn g() {}~}",
    "pub const fn @() -> u32 { 42 }",
    "fn @() {~    #[corvane::since(1.{m-1})]~    let x = 1;~    let _ = x;~}",
    "pub unsafe fn @() -> u8 {~    7~}",
    "mod @ {~    pub fn g() {}~}",
};

// The inner attribute first, where Rust wants it.
constexpr std::string_view kImports[] = {
    "#![deny(unused_imports)]",
    "use corvane::{since, before};",
    "use corvane as cv;",
    "use corvane::attr as when;",
};

bool is_use(std::string_view piece) {
    for (std::string_view mark : {"corvane", "cv::", "since(", "before(", "when("})
        if (piece.find(mark) != std::string_view::npos) return true;
    return false;
}

struct Generated {
    std::string text;
    unsigned minimum = 0;
    struct Item {
        std::size_t begin = 0, end = 0;
        bool plain = true; // holds no use
    };
    std::vector<Item> items;
};

std::string filled(std::string_view piece, unsigned m, const std::string& name, std::string_view eol) {
    std::string out;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        if (piece.compare(i, 3, "{m}") == 0) {
            out += std::to_string(m);
            i += 2;
        } else if (piece.compare(i, 3, "{m-") == 0 || piece.compare(i, 3, "{m+") == 0) {
            int shift = piece[i + 3] - '0';
            out += std::to_string(piece[i + 2] == '-' ? int(m) - shift : int(m) + shift);
            i += 4;
        } else if (piece[i] == '@') {
            out += name;
        } else if (piece[i] == '~') {
            out += eol;
        } else {
            out += piece[i];
        }
    }
    return out;
}

Generated generate(Choices& c) {
    Generated g;
    c.pick(9); // the mode byte
    g.minimum = 30 + c.pick(70);
    unsigned flags = c.pick(256);
    unsigned breaks = (flags >> 1) % 3;
    auto eol = [&]() -> std::string_view {
        return breaks == 0 ? "\n" : breaks == 1 ? "\r\n" : c.pick(2) ? "\r\n" : "\n";
    };
    if (flags & 1) g.text += "\xEF\xBB\xBF";
    if (flags & 8) g.text += std::string("//! The crate.") + std::string(eol());
    for (std::size_t i = 0; i < std::size(kImports); ++i)
        if (flags & (16u << i)) g.text += std::string(kImports[i]) + std::string(eol());
    for (unsigned n = 0; !c.done() && n < 32; ++n) {
        Generated::Item item;
        std::string name = "f" + std::to_string(n);
        item.begin = g.text.size();
        for (unsigned a = c.pick(4); a > 0; --a) {
            std::string_view attribute = kAttributes[c.pick(std::size(kAttributes))];
            item.plain = item.plain && !is_use(attribute);
            g.text += filled(attribute, g.minimum, name, eol());
            g.text += attribute.starts_with("//") || c.pick(3) ? std::string(eol()) : std::string(" ");
        }
        std::string_view body = kItems[c.pick(std::size(kItems))];
        item.plain = item.plain && !is_use(body);
        g.text += filled(body, g.minimum, name, eol());
        item.end = g.text.size();
        g.items.push_back(item);
        g.text += eol();
        if (c.pick(4) == 0) g.text += eol();
    }
    return g;
}

// `run` says what the command ran with: `--msrv 1.40`, `--cfg no_foo=…`.
[[noreturn]] void fail(const std::string& what, const std::string& run, std::string_view input,
                       std::string_view output) {
    std::fprintf(stderr, "%s\n--- %s, input:\n%.*s\n--- output:\n%.*s\n", what.c_str(), run.c_str(), int(input.size()),
                 input.data(), int(output.size()), output.data());
    std::abort();
}

// A folder of this process's own for the file that is pruned.
const std::filesystem::path& folder() {
    static const std::filesystem::path dir = [] {
        std::string name = (std::filesystem::temp_directory_path() / "corvane-fuzz-prune-XXXXXX").string();
        if (!mkdtemp(name.data())) std::abort();
        // Removed at exit by a copy of its name, which outlives the path.
        static const std::string* made = new std::string(name);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*made, ec);
        });
        return std::filesystem::path(name);
    }();
    return dir;
}

struct Run {
    int status = -1;
    std::string out, err;
};

Run command(const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out, err;
    Run r;
    r.status = cli::run(args, cli::Io{in, out, err, false, false});
    r.out = out.str();
    r.err = err.str();
    return r;
}

// `prune --msrv MINIMUM FILE` or `migrate --cfg … FILE`, with --write or not.
std::vector<std::string> with_write(std::vector<std::string> args, bool write) {
    if (write) args.push_back("--write");
    return args;
}

// The errors `check` reports of a file, by their message alone (a rewrite
// moves their places).
std::vector<std::string> check_errors(const std::string& path) {
    Run r = command({"check", "--rustc", "1.95", "--edition", "2021", path});
    std::vector<std::string> errors;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("error")) errors.push_back(line);
    std::sort(errors.begin(), errors.end());
    return errors;
}

std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write(const std::string& path, std::string_view text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(text.data(), std::streamsize(text.size()));
    if (!f) std::abort();
}

// The lines of a text, each with its line break.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::size_t len = nl == std::string_view::npos ? text.size() : nl + 1;
        out.emplace_back(text.substr(0, len));
        text.remove_prefix(len);
    }
    return out;
}

// The unified diff applied to `text`, as `patch` would; nothing when it does
// not apply (a context or removed line that is not the file's).
std::optional<std::string> apply_diff(std::string_view text, std::string_view diff) {
    std::vector<std::string> old_lines = lines_of(text);
    std::vector<std::string> diff_lines = lines_of(diff);
    std::string out;
    std::size_t next = 0; // the next old line to copy
    std::size_t i = 0;
    while (i < diff_lines.size() && !diff_lines[i].starts_with("@@"))
        ++i;
    while (i < diff_lines.size()) {
        const std::string& header = diff_lines[i++];
        std::size_t old_start = 0, old_count = 0;
        if (std::sscanf(header.c_str(), "@@ -%zu,%zu", &old_start, &old_count) != 2) return std::nullopt;
        std::size_t first = old_count == 0 ? old_start : old_start - 1;
        if (first < next || first > old_lines.size()) return std::nullopt;
        for (; next < first; ++next)
            out += old_lines[next];
        while (i < diff_lines.size() && !diff_lines[i].starts_with("@@")) {
            std::string line = diff_lines[i++].substr(1);
            char mark = diff_lines[i - 1][0];
            if (i < diff_lines.size() && diff_lines[i].starts_with("\\ No newline at end of file")) {
                ++i;
                if (!line.empty() && line.back() == '\n') line.pop_back();
            }
            if (mark == '+') {
                out += line;
            } else if (mark == ' ' || mark == '-') {
                if (next >= old_lines.size() || old_lines[next] != line) return std::nullopt;
                if (mark == ' ') out += line;
                ++next;
            } else {
                return std::nullopt;
            }
        }
    }
    for (; next < old_lines.size(); ++next)
        out += old_lines[next];
    return out;
}

// --- expansions brought to one form ------------------------------------------

bool is_punct(const host::Arena& a, NodeId id, char ch) {
    const host::Node& n = a.node(id);
    return n.kind == CV_PUNCT && n.ch == static_cast<unsigned char>(ch);
}
bool is_ident(const host::Arena& a, NodeId id, std::string_view text) {
    const host::Node& n = a.node(id);
    return n.kind == CV_IDENT && std::string_view(n.text, n.len) == text;
}

void leaf_text(const host::Node& n, std::string& out) {
    if (n.kind == CV_PUNCT) {
        out += char(n.ch);
        return;
    }
    if (n.kind == CV_IDENT && n.raw) out += "r#";
    out.append(n.text, n.len);
}

// A `cfg` condition where every option of the build (`test`, `feature =
// "…"`) is set or none is.
bool condition(const host::Arena& a, std::span<const NodeId> nodes, bool hold) {
    if (nodes.size() == 2 && a.node(nodes[1]).kind == CV_GROUP_PAREN) {
        auto inner = a.children(a.node(nodes[1]));
        bool any = is_ident(a, nodes[0], "any"), all = is_ident(a, nodes[0], "all");
        if (is_ident(a, nodes[0], "not")) return !condition(a, inner, hold);
        if (any || all) {
            bool value = all;
            for (std::size_t from = 0, k = 0; k <= inner.size(); ++k) {
                if (k < inner.size() && !is_punct(a, inner[k], ',')) continue;
                if (k > from) {
                    bool operand = condition(a, inner.subspan(from, k - from), hold);
                    value = any ? value || operand : value && operand;
                }
                from = k + 1;
            }
            return value;
        }
    }
    return hold;
}

// The text of a sequence of trees, spaced as the printer spaces them, in the
// one form above; `hold`: whether the conditions of `cfg_attr` hold;
// `imports`: whether the crate's imports are kept (they are until the last
// round, whose uses need them).
void normal_text(const host::Arena& a, std::span<const NodeId> nodes, bool hold, bool imports, std::string& out) {
    // The outer attributes before the next token, in one order: the order
    // of attributes that the compiler takes as they are does not matter,
    // and prune writes an addition where the use stood, not first.
    std::vector<std::string> run;
    auto flush = [&] {
        std::sort(run.begin(), run.end());
        for (const std::string& attribute : run)
            out += attribute;
        run.clear();
    };
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        NodeId id = nodes[i];
        const host::Node& n = a.node(id);
        if (is_punct(a, id, '#') && i + 1 < nodes.size() && a.node(nodes[i + 1]).kind == CV_GROUP_BRACKET) {
            auto inside = a.children(a.node(nodes[i + 1]));
            ++i;
            bool called = inside.size() == 2 && a.node(inside[1]).kind == CV_GROUP_PAREN;
            if (called && is_ident(a, inside[0], "allow")) {
                auto lint = a.children(a.node(inside[1]));
                if (lint.size() == 4 && is_ident(a, lint[3], "incompatible_msrv")) continue;
            }
            if (called && is_ident(a, inside[0], "cfg_attr")) {
                auto args = a.children(a.node(inside[1]));
                std::size_t comma = 0;
                while (comma < args.size() && !is_punct(a, args[comma], ','))
                    ++comma;
                if (comma < args.size()) {
                    std::vector<NodeId> attribute;
                    bool holds = condition(a, args.subspan(0, comma), hold);
                    for (std::size_t k = comma + 1; holds && k <= args.size(); ++k) {
                        if (k == args.size() || is_punct(a, args[k], ',')) {
                            if (!attribute.empty()) {
                                std::string text = "#[";
                                normal_text(a, attribute, hold, imports, text);
                                run.push_back(text + "]\n");
                            }
                            attribute.clear();
                        } else {
                            attribute.push_back(args[k]);
                        }
                    }
                    continue;
                }
            }
            if (called && is_ident(a, inside[0], "cfg")) {
                // The attribute goes either way; the item with it, unless
                // its condition holds.
                if (!condition(a, a.children(a.node(inside[1])), hold)) {
                    run.clear();
                    std::size_t first = cli::uses::attributes_end(a, nodes, i + 1);
                    i = cli::uses::item_end(a, nodes, first) - 1;
                }
                continue;
            }
            std::string text = "#[";
            normal_text(a, inside, hold, imports, text);
            run.push_back(text + "]\n");
            continue;
        }
        flush();
        // The crate's imports, which prune takes out with their last use.
        bool extern_crate = is_ident(a, id, "extern") && i + 1 < nodes.size() && is_ident(a, nodes[i + 1], "crate");
        if (!imports && (is_ident(a, id, "use") || extern_crate)) {
            std::size_t path = i + (extern_crate ? 2 : 1);
            while (path < nodes.size() && is_punct(a, nodes[path], ':'))
                ++path;
            if (path < nodes.size() && is_ident(a, nodes[path], "corvane")) {
                while (i < nodes.size() && !is_punct(a, nodes[i], ';'))
                    ++i;
                continue;
            }
        }
        if (is_ident(a, id, "macro_rules") && i + 3 < nodes.size() && is_punct(a, nodes[i + 1], '!') &&
            a.node(nodes[i + 3]).kind <= CV_GROUP_NONE) {
            out += "macro_rules! ";
            leaf_text(a.node(nodes[i + 2]), out);
            out += " {}\n";
            i += 3;
            continue;
        }
        if (n.kind <= CV_GROUP_NONE) {
            static constexpr const char* kOpen[] = {"(", "{", "[", ""};
            static constexpr const char* kClose[] = {")", "}", "]", ""};
            out += kOpen[n.kind];
            normal_text(a, a.children(n), hold, imports, out);
            out += kClose[n.kind];
            out += ' ';
        } else {
            leaf_text(n, out);
            out += n.kind == CV_PUNCT && n.spacing == CV_JOINT ? "" : " ";
        }
    }
    flush();
}

// The file as the compiler would build it, in that one form: expanded,
// brought to the form, and expanded again while that changes it; whether a
// use in it is refused on the way, when the compiler would not build it.
struct Built {
    std::string text;
    bool refused = false;
};

std::optional<Built> built(std::string text, const Version& version, bool hold) {
    bool refused = false;
    for (int round = 0; round < 4; ++round) {
        host::Arena arena;
        auto lexed = cli::Source::lex(arena, "lib.rs", text, host::Edition::E2021);
        if (!lexed.ok()) return std::nullopt;
        // A fault of corvane's is thrown, and ends the run as a crash.
        cli::Expansion out = cli::expand_source(arena, lexed.value(), version);
        for (const cli::Diagnostic& d : out.diagnostics)
            refused = refused || d.level == "error";
        host::Arena again;
        host::Lexed relexed = host::lex(again, out.text);
        if (!relexed.ok()) return std::nullopt;
        std::string normal;
        normal_text(again, cli::uses::top_level(again, relexed.stream), hold, true, normal);
        bool settled = normal == text;
        text = std::move(normal);
        if (settled) break;
    }
    host::Arena last;
    host::Lexed lexed = host::lex(last, text);
    if (!lexed.ok()) return std::nullopt;
    Built form{{}, refused};
    normal_text(last, cli::uses::top_level(last, lexed.stream), hold, false, form.text);
    return form;
}

// Whether the top level of a file reads as items, each its attributes then
// tokens up to a `;` or a body, with no attribute inside: where it does not
// (a mutated file rustc would refuse), prune and expand may see other items,
// and their expansions are not compared.
bool reads_as_items(std::string_view text) {
    host::Arena arena;
    host::Lexed lexed = host::lex(arena, text);
    if (!lexed.ok()) return false;
    std::vector<NodeId> top = cli::uses::top_level(arena, lexed.stream);
    std::size_t at = 0;
    while (at < top.size() && cli::uses::is_inner_attribute(arena, top, at))
        at += 3;
    while (at < top.size()) {
        std::size_t first = cli::uses::attributes_end(arena, top, at);
        std::size_t end = cli::uses::item_end(arena, top, first);
        if (first >= top.size() || end <= first) return false;
        for (std::size_t k = first; k < end; ++k)
            if (is_punct(arena, top[k], '#')) return false;
        std::string_view last = arena.node(top[end - 1]).kind == CV_GROUP_BRACE ? "}" : "";
        if (last.empty() && !is_punct(arena, top[end - 1], ';')) return false;
        at = end;
    }
    return true;
}

// Compilers the minimum admits: its release and patches, later releases,
// beta, nightlies of the calendar and development builds.
std::vector<Version> admitted(unsigned minimum) {
    auto m = std::uint16_t(minimum);
    std::vector<Version> out{
        {m, 0, Channel::stable()},
        {m, 3, Channel::stable()},
        {std::uint16_t(m + 1), 0, Channel::stable()},
        {std::uint16_t(m + 30), 2, Channel::stable()},
        {std::uint16_t(m + 1), 0, Channel::beta()},
        {m, 0, Channel::dev()},
    };
    if (m >= 2) {
        Date day = calendar::add_days(calendar::first_nightly(m), 10);
        out.push_back({m, 0, Channel::nightly(day)});
        out.push_back({std::uint16_t(m + 4), 0, Channel::nightly(calendar::first_nightly(std::uint16_t(m + 4)))});
    }
    return out;
}

// The minimums a file is pruned under: the lowest and highest release its
// well-formed uses name.
std::vector<unsigned> minimums_named(std::string_view text) {
    host::Arena arena;
    auto lexed = cli::Source::lex(arena, "lib.rs", text, host::Edition::E2021);
    if (!lexed.ok()) return {};
    const cli::Source& source = lexed.value();
    std::vector<unsigned> named;
    cli::uses::for_each(arena, source.top(), [&](const cli::uses::Record& use) {
        cli::Inspection found = cli::inspect(arena, source, use);
        if (!found.selector) return;
        for (const Release& r : use::named(*found.selector).releases)
            named.push_back(r.minor);
    });
    if (named.empty()) return {};
    auto [low, high] = std::minmax_element(named.begin(), named.end());
    return *low == *high ? std::vector<unsigned>{*low} : std::vector<unsigned>{*low, *high};
}

// The checks of a rewrite that prune and migrate share: `args` rewrite the
// file at `path`, which holds `input`. Nothing when the command refuses the
// file (it must then leave it as it was); otherwise the file as written.
std::optional<std::string> rewritten(const std::vector<std::string>& args, const std::string& path,
                                     std::string_view input, const std::string& run) {
    const std::string& name = args[0];
    Run dry = command(with_write(args, false));
    Run wrote = command(with_write(args, true));
    std::string output = read(path);
    if (wrote.status == cli::kMalformed) {
        if (output != input) fail("a file " + name + " refuses was written: " + wrote.err, run, input, output);
        return std::nullopt;
    }
    if (wrote.status != cli::kOk) fail(name + " --write ended otherwise: " + wrote.err, run, input, output);
    if (dry.status != (output == input ? cli::kOk : cli::kFalse))
        fail("the dry run's status does not say whether there is something to " + name + ": " + dry.err, run, input,
             output);

    host::Arena arena;
    host::Lexed lexed = host::lex(arena, output, host::LexOptions{});
    if (!lexed.ok()) fail("the " + name + "d file does not lex: " + lexed.error->message, run, input, output);

    Run again = command(with_write(args, false));
    if (again.status != cli::kOk || !again.out.empty())
        fail("a second " + name + " finds something to do:\n" + again.out + again.err, run, input, output);

    std::optional<std::string> patched = apply_diff(input, dry.out);
    if (!patched) fail("the diff does not apply:\n" + dry.out, run, input, output);
    if (*patched != output) fail("the diff applied is not what --write wrote:\n" + dry.out, run, input, *patched);
    return output;
}

void check(std::string_view input, unsigned minor, const Generated* generated) {
    std::string minimum = "1." + std::to_string(minor);
    std::string run = "--msrv " + minimum;
    std::string path = (folder() / "lib.rs").string();
    write(path, input);
    std::optional<std::string> written =
        rewritten({"prune", "--msrv", minimum, "--edition", "2021", path}, path, input, run);
    if (!written) return;
    const std::string& pruned = *written;

    if (generated) {
        std::size_t from = 0;
        for (const Generated::Item& item : generated->items) {
            if (!item.plain) continue;
            std::string_view text = input.substr(item.begin, item.end - item.begin);
            std::size_t found = pruned.find(text, from);
            if (found == std::string::npos)
                fail("an item without uses did not survive: " + std::string(text), run, input, pruned);
            from = found + text.size();
        }
    }

    if (pruned == input || (!generated && !reads_as_items(input))) return;
    for (const Version& v : admitted(minor)) {
        for (bool hold : {true, false}) {
            std::optional<Built> before = built(std::string(input), v, hold);
            std::optional<Built> after = built(pruned, v, hold);
            if (!before) continue; // the file does not lex as expanded
            std::string which = "1." + std::to_string(v.minor) + "." + std::to_string(v.patch) + " (channel " +
                                std::to_string(int(v.channel.kind)) + (hold ? ", every" : ", no") +
                                " cfg_attr condition holding)";
            if (!after) fail("the pruned file does not expand for " + which, run, input, pruned);
            // A file this compiler refuses builds no code to compare.
            if (before->refused) continue;
            const std::string &was = before->text, &now = after->text;
            // A `$` outside a macro's definition leaves expand nothing to
            // decide: the use that holds it, its item and the item's other
            // uses stay as written, where prune may settle the others.
            if (was != now && was.find('$') == std::string::npos && now.find('$') == std::string::npos) {
                std::size_t same = 0;
                while (same < was.size() && same < now.size() && was[same] == now[same])
                    ++same;
                std::size_t from = same > 200 ? same - 200 : 0;
                fail("expand differs for " + which + ", from byte " + std::to_string(same) + ":\n--- before\n" +
                         was.substr(from, 600) + "\n--- after\n" + now.substr(from, 600),
                     run, input, pruned);
            }
        }
    }
}

// The release cfgs a build script would print for this file: each `no_…`
// identifier it names is a `before`, each `has_…` a `since`, of a release
// that the name decides.
std::vector<std::string> release_cfgs(std::string_view text) {
    std::vector<std::string> cfgs;
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (std::size_t i = 0; i < text.size();) {
        if (!word(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && word(text[end]))
            ++end;
        std::string name(text.substr(i, end - i));
        i = end;
        bool no = name.starts_with("no_"), has = name.starts_with("has_");
        if ((!no && !has) || name.size() < 4) continue;
        unsigned minor = 30 + static_cast<unsigned>(std::hash<std::string>{}(name) % 60);
        std::string cfg = name + "=" + (no ? "before" : "since") + "(1." + std::to_string(minor) + ")";
        if (std::find(cfgs.begin(), cfgs.end(), cfg) == cfgs.end()) cfgs.push_back(cfg);
        if (cfgs.size() == 16) break;
    }
    return cfgs;
}

void check_migrate(std::string_view input) {
    std::vector<std::string> cfgs = release_cfgs(input);
    if (cfgs.empty()) return;
    std::string path = (folder() / "lib.rs").string();
    std::string named = "migrate, --cfg";
    for (const std::string& c : cfgs)
        named += " " + c;
    write(path, input);
    std::vector<std::string> errors_before = check_errors(path);
    std::vector<std::string> args{"migrate", "--edition", "2021", path};
    for (const std::string& c : cfgs) {
        args.push_back("--cfg");
        args.push_back(c);
    }
    std::optional<std::string> written = rewritten(args, path, input, named);
    if (!written) return;
    const std::string& migrated = *written;

    if (migrated == input) return;
    std::vector<std::string> errors_after = check_errors(path);
    for (const std::string& e : errors_after)
        if (!std::binary_search(errors_before.begin(), errors_before.end(), e))
            fail("check reports an error of the migrated file that the file did not have: " + e, named, input,
                 migrated);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    setenv("CARGO_PKG_NAME", "corvane-tests", 1);
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (!input.empty() && static_cast<unsigned char>(input[0]) < 0x09) {
        Choices choices(input);
        Generated g = generate(choices);
        check(g.text, g.minimum, &g);
        check_migrate(g.text);
        return 0;
    }
    for (unsigned minor : minimums_named(input))
        check(input, minor, nullptr);
    check_migrate(input);
    return 0;
}
