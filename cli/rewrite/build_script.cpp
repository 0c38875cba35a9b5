/*
 * Finds which cfgs a Cargo build script turns on with `cargo:rustc-cfg=…` and under which compiler
 * releases or channel, by reading its token trees without running it. One pass first collects the
 * functions that ask the compiler for its version. A second goes through the trees in source
 * order, carrying the condition in force, and stores each cfg print with that condition. At the
 * end the conditions of each cfg are united into one selector, or the cfg is listed as unread with
 * a reason. The passes must run in that order, because the second uses the function names the
 * first one found.
 */
#include "rewrite/build_script.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <span>

#include "uses/finder.hpp"
#include "uses/tokens.hpp"

namespace corvane::cli::build_script {

namespace {

using host::Arena;
using host::NodeId;
using uses::tokens::ident_text;
using uses::tokens::is_group;
using uses::tokens::is_joint;
using uses::tokens::is_punct;
using uses::tokens::is_word;

// The open upper end of an interval. `int_value` refuses a literal of this value, so a number read
// from the script stays below it and `n + 1` cannot wrap around to 0.
constexpr std::uint32_t kNoEnd = std::numeric_limits<std::uint32_t>::max();
// Deeper than any build script nests; past it, what is inside is not read.
constexpr std::size_t kMaxDepth = 200;

// A set of minor releases, as disjoint intervals [lo, hi) in order.
class Minors {
public:
    // Every minor is the single interval [0, kNoEnd). `full` recognises just this form, which
    // works because the operations below do not leave two intervals that touch.
    static Minors all() { return Minors({{0, kNoEnd}}); }
    static Minors none() { return Minors({}); }
    // An empty or reversed range becomes no interval at all, so `minor < 0`, which asks for [0,
    // 0), yields the empty set.
    static Minors range(std::uint32_t lo, std::uint32_t hi) { return lo < hi ? Minors({{lo, hi}}) : none(); }

    bool empty() const { return parts_.empty(); }
    bool full() const { return parts_.size() == 1 && parts_[0].lo == 0 && parts_[0].hi == kNoEnd; }

    // Emits the gaps between the intervals. For [30, 36) it first gives [0, 30), moves `at` to 36,
    // then closes with [36, kNoEnd). It relies on the parts being sorted and disjoint.
    Minors complement() const {
        std::vector<Interval> out;
        std::uint32_t at = 0;
        for (const Interval& i : parts_) {
            if (i.lo > at) out.push_back({at, i.lo});
            at = i.hi;
        }
        // When the last interval is open-ended, `at` is already kNoEnd and nothing follows it; for
        // the empty set `at` is still 0 and the result is every minor.
        if (at != kNoEnd) out.push_back({at, kNoEnd});
        return Minors(std::move(out));
    }
    // Overlaps each pair of intervals. Since both lists are sorted and disjoint, the pieces come
    // out sorted and disjoint too, with no further pass.
    Minors intersect(const Minors& o) const {
        std::vector<Interval> out;
        for (const Interval& a : parts_)
            for (const Interval& b : o.parts_) {
                std::uint32_t lo = std::max(a.lo, b.lo), hi = std::min(a.hi, b.hi);
                if (lo < hi) out.push_back({lo, hi});
            }
        return Minors(std::move(out));
    }
    // By De Morgan's law, which also merges ranges that touch: [0, 30) and [30, 36) have the
    // complements [30, …) and [0, 30) with [36, …); these share [36, …), whose complement is [0,
    // 36).
    Minors unite(const Minors& o) const { return complement().intersect(o.complement()).complement(); }

    // `before(1.36)`, `since(1.36)`, `all(since(1.30), before(1.36))`, or
    // `any(…)` of those.
    std::string selector() const {
        // Needs a set that is neither empty nor full: the empty set would give `any()`, and the
        // full one a `before` with the sentinel as its release. `selector_of` handles the full
        // set, and `finish` turns away the empty one. As an example, [0, 30) with [36, kNoEnd)
        // gives `any(before(1.30), since(1.36))`.
        std::vector<std::string> each;
        for (const Interval& i : parts_) {
            std::string since = "since(1." + std::to_string(i.lo) + ")";
            std::string before = "before(1." + std::to_string(i.hi) + ")";
            if (i.lo == 0)
                each.push_back(before);
            else if (i.hi == kNoEnd)
                each.push_back(since);
            else
                each.push_back("all(" + since + ", " + before + ")");
        }
        if (each.size() == 1) return each[0];
        std::string out = "any(";
        for (std::size_t k = 0; k < each.size(); ++k)
            out += (k ? ", " : "") + each[k];
        return out + ")";
    }

    bool operator==(const Minors&) const = default;

private:
    struct Interval {
        std::uint32_t lo, hi;
        bool operator==(const Interval&) const = default;
    };
    explicit Minors(std::vector<Interval> parts) : parts_(std::move(parts)) {}
    std::vector<Interval> parts_;
};

// When a piece of the script runs, as far as it depends on the compiler:
// for the minors in `minors`, on a nightly or not when `nightly` says so.
// Anything else it depends on makes it unread, with the reason.
struct Condition {
    // When set, holds the reason, and the other two fields mean nothing; the functions that
    // combine conditions therefore test it first.
    std::optional<std::string> unread;
    Minors minors = Minors::all();
    // Unset when the channel does not matter, true for nightly only, false for anything but
    // nightly. It is joined to `minors` by "and", so a release or a channel cannot be expressed.
    std::optional<bool> nightly;

    static Condition refused(std::string why) { return Condition{std::move(why), Minors::all(), std::nullopt}; }
    bool always() const { return !unread && minors.full() && !nightly; }
    bool never() const { return !unread && minors.empty(); }
};

// The condition under which both hold. An unread side makes the result unread, even if the other
// can never hold, and the reason of `a` goes before that of `b`.
Condition both(const Condition& a, const Condition& b) {
    if (a.unread) return a;
    if (b.unread) return b;
    Condition c{std::nullopt, a.minors.intersect(b.minors), a.nightly ? a.nightly : b.nightly};
    // Nightly and not nightly at once cannot happen; emptying the minors makes the result answer
    // to `never`.
    if (a.nightly && b.nightly && *a.nightly != *b.nightly) c.minors = Minors::none();
    return c;
}

// The condition under which at least one holds. A side that never holds adds nothing and is
// dropped first, which lets `finish` start its union from an empty condition without a channel
// clash.
Condition either(const Condition& a, const Condition& b) {
    if (a.unread) return a;
    if (b.unread) return b;
    if (a.never()) return b;
    if (b.never()) return a;
    // `minor < 36 || nightly` ends here: one set of minors with one channel can state only an
    // "and" of the two, and a union over different channels would lose one of them.
    if (a.nightly != b.nightly) return Condition::refused("a release or a channel, in one condition");
    return Condition{std::nullopt, a.minors.unite(b.minors), a.nightly};
}

// Negates a set of minors or a channel, but not the two together: the opposite of "since 1.36 and
// nightly" is "before 1.36 or not nightly", which a `Condition` cannot hold.
Condition negated(const Condition& a) {
    if (a.unread) return a;
    if (a.nightly && !a.minors.full()) return Condition::refused("not both a release and the channel");
    if (a.nightly) return Condition{std::nullopt, Minors::all(), !*a.nightly};
    return Condition{std::nullopt, a.minors.complement(), std::nullopt};
}

// Expects a condition that has been read. One that always holds gives an empty string, so `finish`
// sorts those out before it calls here. Minors from 36 on with nightly give `all(since(1.36),
// nightly)`.
std::string selector_of(const Condition& c) {
    std::string channel = c.nightly ? (*c.nightly ? "nightly" : "not(nightly)") : "";
    if (c.minors.full()) return channel;
    std::string minors = c.minors.selector();
    return channel.empty() ? minors : "all(" + minors + ", " + channel + ")";
}

// The value of a string literal as written: "…" with simple escapes, or
// r"…", r#"…"#; nothing for any other literal.
std::optional<std::string> string_value(const Arena& arena, NodeId id) {
    const host::Node& n = arena.node(id);
    if (n.kind != CV_LITERAL) return std::nullopt;
    std::string_view t(n.text, n.len);
    if (t.starts_with("r")) {
        // The position of the opening quote, which counts the `r` as well as the hashes. In
        // `r#\"ab\"#` it is 2 and the text is 7 long, so the value starts at 3 and has 7 - 4 - 1 =
        // 2 characters.
        std::size_t hashes = t.find('"');
        if (hashes == std::string_view::npos || t.size() < 2 * hashes + 1) return std::nullopt;
        return std::string(t.substr(hashes + 1, t.size() - 2 * hashes - 1));
    }
    // Byte and C strings begin with a letter before the quote, so they are turned away here.
    if (!t.starts_with('"') || t.size() < 2 || t.back() != '"') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        if (t[i] == '\\' && i + 2 < t.size()) {
            char e = t[++i];
            // Only `\n` and `\t` are translated; after any other backslash the next character is
            // kept as it is, which is what `\"` and `\\` need.
            out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
            out += t[i];
        }
    }
    return out;
}

// An integer literal's value, its suffix (`36u32`) and `_`s allowed.
std::optional<std::uint32_t> int_value(const Arena& arena, NodeId id) {
    const host::Node& n = arena.node(id);
    if (n.kind != CV_LITERAL) return std::nullopt;
    std::string digits;
    std::string_view t(n.text, n.len);
    std::size_t i = 0;
    for (; i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '_'); ++i)
        if (t[i] != '_') digits += t[i];
    std::string_view suffix = t.substr(i);
    // Digits end at the first other character, and what is left must look like an integer suffix.
    // `0x24` leaves `x24` and `1.5` leaves `.5`, so neither is taken for a small number.
    if (digits.empty() || !(suffix.empty() || suffix.starts_with('u') || suffix.starts_with('i'))) return std::nullopt;
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // A number too large for 32 bits makes `from_chars` report an error. The largest value itself
    // is refused too, as it stands for an open end.
    if (ec != std::errc{} || end != digits.data() + digits.size() || v == kNoEnd) return std::nullopt;
    return v;
}

// `=>` arrives as two punctuation trees, a joint `=` and a `>`, so callers have to step over two
// nodes.
bool is_arrow(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    return at + 1 < nodes.size() && is_punct(arena, nodes[at], '=') && is_joint(arena, nodes[at]) &&
           is_punct(arena, nodes[at + 1], '>');
}

// A directive as the script prints it: `cargo:KEY=VALUE` or `cargo::KEY=VALUE`.
struct Directive {
    std::string key, value;
};
std::optional<Directive> directive(std::string_view text) {
    std::string_view rest;
    // The two-colon form has to be tried first: `cargo:` is also a prefix of `cargo::`, and would
    // leave a stray colon at the front of the key.
    if (text.starts_with("cargo::"))
        rest = text.substr(7);
    else if (text.starts_with("cargo:"))
        rest = text.substr(6);
    else
        return std::nullopt;
    // Split at the first `=`, so a value may contain more of them: `cargo:rustc-cfg=feature=\"x\"`
    // has the key `rustc-cfg` and the value `feature=\"x\"`.
    std::size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return Directive{std::string(rest.substr(0, eq)), std::string(rest.substr(eq + 1))};
}

bool is_cfg_name(std::string_view s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// A (cfg, minor) table: `&[("no_foo", 36), …]`, or the pairs the other way round.
struct Table {
    std::vector<std::pair<std::string, std::uint32_t>> rows;
    // Which cell of a row holds the name. `walk_loop` needs it to tell which loop variable gets
    // the name and which the number.
    bool name_first = true;
};

// Takes the first bracket group at this level that has rows; an empty one is passed over. Each row
// must be a pair of one string and one integer, and a single row of another shape rejects the
// whole table, so that no row is silently dropped.
std::optional<Table> table_in(const Arena& arena, std::span<const NodeId> nodes) {
    for (NodeId id : nodes) {
        if (arena.node(id).kind != CV_GROUP_BRACKET) continue;
        Table t;
        std::vector<NodeId> inside = uses::children(arena, id);
        for (std::span<const NodeId> row : uses::tokens::comma_separated(arena, inside)) {
            if (row.size() != 1 || arena.node(row[0]).kind != CV_GROUP_PAREN) return std::nullopt;
            std::vector<NodeId> pair = uses::children(arena, row[0]);
            std::vector<std::span<const NodeId>> cells = uses::tokens::comma_separated(arena, pair);
            if (cells.size() != 2 || cells[0].size() != 1 || cells[1].size() != 1) return std::nullopt;
            std::optional<std::string> name = string_value(arena, cells[0][0]);
            std::optional<std::uint32_t> minor = int_value(arena, cells[1][0]);
            bool first = name && minor;
            // With `(36, \"no_foo\")` the first cell is no string, so the cells are tried the
            // other way round.
            if (!first) {
                name = string_value(arena, cells[1][0]);
                minor = int_value(arena, cells[0][0]);
            }
            if (!name || !minor) return std::nullopt;
            if (t.rows.empty()) t.name_first = first;
            // The loop variables are bound by position, the same for all rows, so a table that
            // mixes the two orders cannot be used.
            if (first != t.name_first) return std::nullopt;
            t.rows.emplace_back(*name, *minor);
        }
        if (!t.rows.empty()) return t;
    }
    return std::nullopt;
}

// The identifiers of a pattern, in order: `&(cfg, minor)` gives both.
std::vector<std::string> pattern_names(const Arena& arena, std::span<const NodeId> nodes) {
    std::vector<std::string> out;
    // A stack filled in reverse, so that nodes are popped in source order, also inside groups. The
    // order matters: `walk_loop` matches the first and second name to the cells of a row.
    std::vector<NodeId> pending(nodes.rbegin(), nodes.rend());
    while (!pending.empty()) {
        NodeId n = pending.back();
        pending.pop_back();
        if (is_group(arena, n)) {
            std::vector<NodeId> inside = uses::children(arena, n);
            pending.insert(pending.end(), inside.rbegin(), inside.rend());
        } else if (uses::tokens::is_ident(arena, n) && !is_word(arena, n, "ref") && !is_word(arena, n, "mut")) {
            out.emplace_back(ident_text(arena, n));
        }
    }
    return out;
}

// Holds the state of one reading. `find_functions` fills the function sets, `walk` and what it
// calls fill the variables, tables and prints, and `finish` turns the prints into mappings. It
// keeps references to the arena and the source, which must outlive it, and gives its result away
// at the end, so it runs once.
class Reader {
public:
    Reader(const Arena& arena, const Source& source) : arena_(arena), source_(source) {}

    Reading run() {
        find_functions(source_.top());
        // Seen as a whole, a print found in a function is run when the
        // function is; only `main`'s are tied to their conditions here.
        walk(source_.top(), Condition{}, "", {}, 0);
        return finish();
    }

private:
    // What the loops around a piece of code bind for the current table row: names for `print`,
    // numbers for `operand`. It is passed down rather than kept in the reader, so one row's values
    // do not reach the next.
    struct Env {
        std::map<std::string, std::string> strings;
        std::map<std::string, std::uint32_t> numbers;
    };
    struct Print {
        std::string cfg;
        Condition condition;
        // The conditions around the print as the script writes them, joined with `&&`; empty when
        // there are none.
        std::string text;
        Range where;
    };

    const Arena& arena_;
    const Source& source_;
    std::set<std::string> version_functions_; // run the compiler for its version
    std::set<std::string> nightly_functions_; // and tell whether it is a nightly
    std::set<std::string> minors_;            // variables that hold the minor
    std::map<std::string, Condition> flags_;  // variables that hold a condition
    // Tables by the name they are bound to. They are entered as the walk meets them, so a loop
    // finds those bound earlier in the walk.
    std::map<std::string, Table> tables_;
    std::vector<Print> prints_;
    Reading reading_;
    // Whether anything in the script looks like a question to the compiler about its version.
    // Without it, `bind` does not take the word `nightly` in a value for the compiler's channel.
    bool asks_version_ = false;

    // The source the trees span, for use in reasons and written conditions; empty when `source_`
    // has no range for them.
    std::string text(std::span<const NodeId> nodes) const {
        std::optional<Range> r = source_.range(nodes);
        return r ? one_line(source_.text().substr(r->begin, r->end - r->begin)) : std::string();
    }

    // Whether the trees hold, at any depth, an identifier in `names` or a
    // string literal that `literal` accepts.
    template <class Literal>
    bool holds(std::span<const NodeId> nodes, const std::set<std::string>& names, Literal literal) const {
        // The visiting order does not matter here, as only a yes or no comes out, so children are
        // pushed without being reversed.
        std::vector<NodeId> pending(nodes.begin(), nodes.end());
        while (!pending.empty()) {
            NodeId n = pending.back();
            pending.pop_back();
            if (is_group(arena_, n)) {
                std::vector<NodeId> inside = uses::children(arena_, n);
                pending.insert(pending.end(), inside.begin(), inside.end());
            } else if (uses::tokens::is_ident(arena_, n) && names.count(std::string(ident_text(arena_, n)))) {
                return true;
            } else if (std::optional<std::string> s = string_value(arena_, n); s && literal(*s)) {
                return true;
            }
        }
        return false;
    }

    // Compares whole strings: the environment variable that Cargo sets to the compiler's path, or
    // an argument that asks for the version. A longer text that merely contains one of them does
    // not count.
    static bool asks_rustc(const std::string& s) { return s == "RUSTC" || s == "-vV" || s == "--version"; }

    // The functions that run the compiler for its version, and those of
    // them (or that call them) that look for `nightly` in what it says.
    void find_functions(std::span<const NodeId> top) {
        struct Fn {
            std::string name;
            NodeId body;
        };
        std::vector<Fn> fns;
        std::vector<std::vector<NodeId>> pending{std::vector<NodeId>(top.begin(), top.end())};
        while (!pending.empty()) {
            std::vector<NodeId> nodes = std::move(pending.back());
            pending.pop_back();
            for (std::size_t i = 0; i < nodes.size(); ++i) {
                // Groups are queued as well as scanned, so functions inside modules or other
                // functions are found too.
                if (is_group(arena_, nodes[i])) pending.push_back(uses::children(arena_, nodes[i]));
                if (!is_word(arena_, nodes[i], "fn") || i + 1 >= nodes.size()) continue;
                std::size_t b = i + 1;
                // Skips the parameters and the return type. A `;` met before a brace group means a
                // declaration without a body, which is not recorded.
                while (b < nodes.size() && arena_.node(nodes[b]).kind != CV_GROUP_BRACE &&
                       !is_punct(arena_, nodes[b], ';'))
                    ++b;
                if (b < nodes.size() && arena_.node(nodes[b]).kind == CV_GROUP_BRACE)
                    fns.push_back({std::string(ident_text(arena_, nodes[i + 1])), nodes[b]});
            }
        }
        const std::set<std::string> none;
        // Names found in one round count as sources in the next, which follows calls to functions
        // defined further down. If `a` calls `b`, `b` calls `c`, and `c` holds `-vV`, in that
        // order, the rounds add `c`, then `b`, then `a`. Calls to functions defined earlier are
        // followed within one round.
        for (std::size_t round = 0; round < 3; ++round)
            for (const Fn& f : fns) {
                std::span<const NodeId> body(&f.body, 1);
                if (holds(body, version_functions_, asks_rustc)) version_functions_.insert(f.name);
                bool nightly = holds(body, none, [](const std::string& s) { return s.find("nightly") != s.npos; });
                // The word alone is not enough: the function must also ask for the version,
                // directly or through a call, so an unrelated mention of `nightly` does not make
                // it a channel test.
                if (nightly && version_functions_.count(f.name)) nightly_functions_.insert(f.name);
                if (holds(body, nightly_functions_, [](const std::string&) { return false; }))
                    nightly_functions_.insert(f.name);
            }
        asks_version_ = !version_functions_.empty() || holds(top, none, asks_rustc);
    }

    // An operand of a comparison: a number, or the minor.
    struct Operand {
        // With this unset and `minor` false the operand is neither kind, and `condition` refuses
        // the comparison.
        std::optional<std::uint32_t> number;
        bool minor = false;
    };
    Operand operand(std::span<const NodeId> nodes, const Env& env) const {
        if (nodes.size() == 1 && arena_.node(nodes[0]).kind == CV_GROUP_PAREN) {
            std::vector<NodeId> inside = uses::children(arena_, nodes[0]);
            return operand(inside, env);
        }
        if (nodes.size() == 1)
            if (std::optional<std::uint32_t> v = int_value(arena_, nodes[0])) return Operand{v, false};
        if (nodes.empty() || !uses::tokens::is_ident(arena_, nodes.back())) return {};
        std::string last(ident_text(arena_, nodes.back()));
        if (nodes.size() == 1) {
            // Loop bindings are looked up before the variables that hold the minor, because a loop
            // variable shadows an outer one of the same name.
            if (auto n = env.numbers.find(last); n != env.numbers.end()) return Operand{n->second, false};
            return Operand{std::nullopt, minors_.count(last) > 0};
        }
        // `version.minor`, `rustc.minor`
        bool field = nodes.size() >= 3 && is_punct(arena_, nodes[nodes.size() - 2], '.');
        return Operand{std::nullopt, field && last == "minor"};
    }

    // The condition the trees state, `minor < 36 && !nightly` and the like.
    Condition condition(std::span<const NodeId> nodes, const Env& env) const {
        std::string written = text(nodes);
        auto refuse = [&] { return Condition::refused("`" + written + "`"); };
        // Has to come before the search for operators, where `nodes.size() - 1` would wrap around
        // on an empty span. It also catches an operator with nothing on one side.
        if (nodes.empty()) return refuse();
        // The operator of lowest precedence, the last at this level: `||`, then `&&`.
        for (char op : {'|', '&'}) {
            // Splitting at the loosest operator first gives Rust's precedence: `a || b && c`
            // becomes `either(a, both(b, c))`. Taking the last one groups equal operators from the
            // left.
            for (std::size_t i = nodes.size() - 1; i > 0; --i)
                if (is_punct(arena_, nodes[i - 1], op) && is_joint(arena_, nodes[i - 1]) &&
                    is_punct(arena_, nodes[i], op)) {
                    Condition l = condition(nodes.subspan(0, i - 1), env);
                    Condition r = condition(nodes.subspan(i + 1), env);
                    // One unread side makes the whole unread, and the reason then quotes the
                    // complete expression rather than the fragment that failed.
                    if (l.unread || r.unread) return refuse();
                    return op == '|' ? either(l, r) : both(l, r);
                }
        }
        // Reached when no `||` or `&&` is left at this level. `!(minor < 36)` reads the
        // parentheses as [0, 36) and negates that to [36, kNoEnd).
        if (is_punct(arena_, nodes[0], '!')) {
            Condition inner = condition(nodes.subspan(1), env);
            return inner.unread ? refuse() : negated(inner);
        }
        if (nodes.size() == 1 && arena_.node(nodes[0]).kind == CV_GROUP_PAREN) {
            std::vector<NodeId> inside = uses::children(arena_, nodes[0]);
            Condition c = condition(inside, env);
            return c.unread ? refuse() : c;
        }
        // A comparison: `<`, `<=`, `>`, `>=`, `==`, `!=`.
        for (std::size_t i = 1; i + 1 < nodes.size(); ++i) {
            const host::Node& p = arena_.node(nodes[i]);
            if (p.kind != CV_PUNCT || !(p.ch == '<' || p.ch == '>' || p.ch == '=' || p.ch == '!')) continue;
            bool with_eq = p.spacing == CV_JOINT && is_punct(arena_, nodes[i + 1], '=');
            // A lone `=` or `!` is no comparison; these two count only as the start of `==` or
            // `!=`.
            if ((p.ch == '=' || p.ch == '!') && !with_eq) continue;
            // A character joined to the punctuation before it is the second half of another
            // operator, such as the `>` of `->`.
            if (i > 0 && arena_.node(nodes[i - 1]).kind == CV_PUNCT && is_joint(arena_, nodes[i - 1])) continue;
            Operand l = operand(nodes.subspan(0, i), env);
            Operand r = operand(nodes.subspan(i + (with_eq ? 2 : 1)), env);
            char op = p.ch;
            // Written with the number first: `36 <= minor` is `minor >= 36`.
            if (l.number && r.minor) {
                std::swap(l, r);
                // Only the direction turns round; `with_eq` stays, since equality reads the same
                // from both sides. `==` and `!=` are unchanged.
                op = op == '<' ? '>' : op == '>' ? '<' : op;
            }
            if (!l.minor || !r.number) return refuse();
            std::uint32_t n = *r.number;
            Minors m = Minors::none();
            // Everything is put in half-open form: `<= 35` and `< 36` both give [0, 36), and `>
            // 35` and `>= 36` both give [36, kNoEnd). Conditions written differently thus compare
            // equal.
            switch (op) {
            case '<': m = with_eq ? Minors::range(0, n + 1) : Minors::range(0, n); break;
            case '>': m = with_eq ? Minors::range(n, kNoEnd) : Minors::range(n + 1, kNoEnd); break;
            case '=': m = Minors::range(n, n + 1); break;
            case '!': m = Minors::range(n, n + 1).complement(); break;
            }
            return Condition{std::nullopt, m, std::nullopt};
        }
        // A variable or a call that says whether the compiler is a nightly.
        if (nodes.size() == 1 && uses::tokens::is_ident(arena_, nodes[0])) {
            auto f = flags_.find(std::string(ident_text(arena_, nodes[0])));
            if (f != flags_.end()) return f->second;
        }
        // A call such as `is_nightly()` to one of the functions found earlier holds on nightly,
        // whatever the minor.
        if (nodes.size() == 2 && uses::tokens::is_ident(arena_, nodes[0]) &&
            arena_.node(nodes[1]).kind == CV_GROUP_PAREN && arena_.node(nodes[1]).len == 0 &&
            nightly_functions_.count(std::string(ident_text(arena_, nodes[0]))))
            return Condition{std::nullopt, Minors::all(), true};
        return refuse();
    }

    // `let NAME = …;`: what the variable holds, as far as it matters here.
    void bind(std::span<const NodeId> pattern, std::span<const NodeId> value, const Env& env) {
        // The names before a type, `NAME: T`.
        std::size_t typed = 0;
        while (typed < pattern.size() && !is_punct(arena_, pattern[typed], ':'))
            ++typed;
        std::vector<std::string> names = pattern_names(arena_, pattern.subspan(0, typed));
        // Patterns that name several things, such as `(major, minor)` or `Some(x)`, bind nothing
        // here.
        if (names.size() != 1) return;
        const std::string& name = names[0];
        // A new binding shadows the old one, so what was known of the name is dropped first;
        // otherwise a later test would be read with the earlier meaning.
        minors_.erase(name);
        flags_.erase(name);
        if (std::optional<Table> t = table_in(arena_, value)) {
            tables_[name] = std::move(*t);
            return;
        }
        Condition c = condition(value, env);
        // `let old = minor < 36;` is kept as a flag, and `if old` then reads as `before(1.36)`. A
        // condition that always holds says nothing about the compiler and is left to the tests
        // below.
        if (!c.unread && !c.always()) {
            flags_[name] = c;
            return;
        }
        // For values such as `version.contains(\"nightly\")`, which `condition` cannot read. The
        // value need only mention the word or a nightly function, at any depth.
        if (asks_version_ &&
            holds(value, nightly_functions_, [](const std::string& s) { return s.find("nightly") != s.npos; })) {
            flags_[name] = Condition{std::nullopt, Minors::all(), true};
            return;
        }
        // The minor is followed from variable to variable: after `let version = rustc_version();`,
        // a function known to ask the compiler, `let minor = parse(&version);` counts as well,
        // because `version` is by then in `minors_`.
        std::set<std::string> minor_sources = version_functions_;
        minor_sources.insert(minors_.begin(), minors_.end());
        minor_sources.insert("minor");
        if (holds(value, minor_sources, [](const std::string&) { return false; })) minors_.insert(name);
    }

    // Called for each literal the walk meets, whatever macro or call holds it; the text alone
    // decides whether it is a directive. `nodes` and `at` give the literal's siblings, from which
    // a `{}` takes its argument.
    void print(NodeId literal, std::span<const NodeId> nodes, std::size_t at, const Condition& ctx,
               const std::string& written, const Env& env) {
        std::optional<std::string> s = string_value(arena_, literal);
        if (!s) return;
        std::optional<Directive> d = directive(*s);
        if (!d) return;
        Range where = source_.range(literal).value_or(Range{});
        // The name may come from an argument: `"cargo:rustc-cfg={}", cfg`,
        // or `{cfg}`.
        std::string value = d->value;
        if (std::size_t open = value.find('{'); open != std::string::npos) {
            std::size_t close = value.find('}', open);
            std::string inline_name = close == std::string::npos ? "" : value.substr(open + 1, close - open - 1);
            std::string argument;
            // Only a plain variable right after the literal is accepted, followed by a comma or
            // the end. For `cfg.trim()` the argument stays empty, no binding is found, and the
            // name counts as unknown.
            if (inline_name.empty() && at + 2 < nodes.size() && is_punct(arena_, nodes[at + 1], ',') &&
                uses::tokens::is_ident(arena_, nodes[at + 2]) &&
                (at + 3 == nodes.size() || is_punct(arena_, nodes[at + 3], ',')))
                argument = std::string(ident_text(arena_, nodes[at + 2]));
            std::string from = inline_name.empty() ? argument : inline_name;
            auto bound = env.strings.find(from);
            if (close == std::string::npos || bound == env.strings.end()) {
                if (d->key == "rustc-cfg" || d->key == "rustc-check-cfg")
                    reading_.unread.push_back(
                        {"", where, "its name is made when the script runs, from what migrate does not read"});
                else
                    reading_.other_directives.push_back(where);
                // Set whatever the key, since part of what this prints is known only at run time.
                reading_.opaque_prints = true;
                return;
            }
            // Puts the row's name in place of the braces: `no_{name}` with `name` bound to `foo`
            // becomes `no_foo`.
            value = value.substr(0, open) + bound->second + value.substr(close + 1);
        }
        if (d->key == "rustc-check-cfg") {
            // `cfg(no_foo, no_bar)`, or `values(…)` after it
            std::size_t open = value.find("cfg(");
            std::size_t close = value.find_first_of(",)", open);
            if (open != std::string::npos) {
                // Takes one piece per step, up to the next comma or closing parenthesis. For
                // `cfg(no_foo, no_bar)` the pieces are `no_foo` and `no_bar`; a `values(…)` piece
                // fails `is_cfg_name` and is passed over. Such a line declares a cfg without
                // setting it, so its place is noted but no print is stored.
                for (std::size_t at2 = open + 4; at2 < value.size() && close != std::string::npos;) {
                    std::string name = one_line(value.substr(at2, close - at2));
                    if (is_cfg_name(name)) named(name).lines.push_back(where);
                    if (value[close] == ')') break;
                    at2 = close + 1;
                    close = value.find_first_of(",)", at2);
                }
            }
            return;
        }
        if (d->key != "rustc-cfg") {
            // `rerun-if-` directives leave no trace in the reading; the rest are noted by their
            // place.
            if (!d->key.starts_with("rerun-if-")) reading_.other_directives.push_back(where);
            return;
        }
        if (!is_cfg_name(value)) {
            reading_.unread.push_back({value, where, "it is a cfg with a value"});
            return;
        }
        // The place is recorded even when the condition is unread; whether the cfg gets a mapping
        // is decided in `finish`, once all its prints are known.
        named(value).lines.push_back(where);
        prints_.push_back({value, ctx, written, where});
    }

    // Finds or adds the entry for a cfg, in order of first mention. The reference points into a
    // vector that a later call may reallocate, so it is to be used at once.
    Named& named(const std::string& cfg) {
        for (Named& n : reading_.named)
            if (n.cfg == cfg) return n;
        reading_.named.push_back({cfg, {}});
        return reading_.named.back();
    }

    // An empty side stands for no condition and adds no `&&`.
    static std::string joined(const std::string& a, const std::string& b) {
        return a.empty() ? b : b.empty() ? a : a + " && " + b;
    }

    // The end of the tokens before the next brace group at this level.
    std::size_t to_brace(std::span<const NodeId> nodes, std::size_t from) const {
        // Rust allows no bare struct literal in the head of an `if`, `match` or `for`, so the
        // first brace group is taken for the body. Without one the result is `nodes.size()`, which
        // callers must check.
        while (from < nodes.size() && arena_.node(nodes[from]).kind != CV_GROUP_BRACE)
            ++from;
        return from;
    }

    void walk_group(NodeId group, const Condition& ctx, const std::string& written, const Env& env, std::size_t depth) {
        std::vector<NodeId> inside = uses::children(arena_, group);
        walk(inside, ctx, written, env, depth + 1);
    }

    // Whether the block leaves what holds it: a `return` at its top level.
    bool returns(NodeId block) const {
        // A `return` inside a nested block may not be reached, so it does not count.
        std::vector<NodeId> inside = uses::children(arena_, block);
        return std::any_of(inside.begin(), inside.end(), [&](NodeId n) { return is_word(arena_, n, "return"); });
    }

    // Goes through one level of trees in source order and descends into groups. `ctx` and
    // `written` are copies because an early return narrows them for the rest of this level, while
    // the caller's own must stay as they were.
    void walk(std::span<const NodeId> nodes, Condition ctx, std::string written, const Env& env, std::size_t depth) {
        if (depth > kMaxDepth) return;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            NodeId n = nodes[i];
            if (is_word(arena_, n, "fn")) {
                // A function's prints run when it is called: not tied to
                // the conditions around its definition.
                // A declaration without a body (`fn f();`) ends at its `;`.
                std::size_t body = i + 1;
                while (body < nodes.size() && arena_.node(nodes[body]).kind != CV_GROUP_BRACE &&
                       !is_punct(arena_, nodes[body], ';'))
                    ++body;
                if (body < nodes.size() && arena_.node(nodes[body]).kind == CV_GROUP_BRACE)
                    walk_group(nodes[body], Condition{}, "", Env{}, depth);
                i = body;
                continue;
            }
            if (is_word(arena_, n, "let") || is_word(arena_, n, "const") || is_word(arena_, n, "static")) {
                std::size_t eq = i + 1, end = i + 1;
                // Finds the `=` that starts the value, not the joint first half of `==` or `=>`.
                // In a declaration without a value, `eq` and `end` meet at the `;` and nothing is
                // bound.
                while (eq < nodes.size() && !(is_punct(arena_, nodes[eq], '=') && !is_joint(arena_, nodes[eq])) &&
                       !is_punct(arena_, nodes[eq], ';'))
                    ++eq;
                end = eq;
                while (end < nodes.size() && !is_punct(arena_, nodes[end], ';'))
                    ++end;
                if (eq < end) bind(nodes.subspan(i + 1, eq - i - 1), nodes.subspan(eq + 1, end - eq - 1), env);
                // The value is walked too: a `match` there may print.
                continue;
            }
            if (is_word(arena_, n, "if")) {
                // `if c {…} else if d {…} else {…}`: each branch under its
                // own condition and the negation of those before it.
                Condition before{}; // that no earlier branch was taken
                std::string before_text;
                std::size_t at = i;
                // One turn per branch. In `if minor < 30 {A} else if minor < 36 {B} else {C}`, A
                // gets [0, 30); `before` becomes [30, kNoEnd), so B gets [30, 36); then `before`
                // is [36, kNoEnd), which C gets.
                for (;;) {
                    std::size_t body = to_brace(nodes, at + 1);
                    if (body >= nodes.size()) {
                        i = nodes.size();
                        break;
                    }
                    std::span<const NodeId> cond = nodes.subspan(at + 1, body - at - 1);
                    bool is_let = !cond.empty() && is_word(arena_, cond[0], "let");
                    // An `if let` is not read as a test on the compiler, so its branch is unread.
                    // Its negation is unread as well, and so are the branches after it.
                    Condition c = is_let ? Condition::refused("`" + text(cond) + "`") : condition(cond, env);
                    std::string c_text = text(cond);
                    walk_group(nodes[body], both(ctx, both(before, c)), joined(written, joined(before_text, c_text)),
                               env, depth);
                    // `i` stays on the first `if` until the chain ends, so this holds for the
                    // first branch only.
                    bool single = at == i;
                    before = both(before, negated(c));
                    before_text = joined(before_text, "!(" + c_text + ")");
                    at = body + 1;
                    if (at < nodes.size() && is_word(arena_, nodes[at], "else")) {
                        if (at + 1 < nodes.size() && is_word(arena_, nodes[at + 1], "if")) {
                            at = at + 1;
                            continue;
                        }
                        if (at + 1 < nodes.size() && arena_.node(nodes[at + 1]).kind == CV_GROUP_BRACE)
                            walk_group(nodes[at + 1], both(ctx, before), joined(written, before_text), env, depth);
                        // Moves to the `else` block, which has just been walked; the loop's own
                        // step then goes past it, so its prints are not counted twice.
                        i = at + 1;
                    } else {
                        i = body;
                        // `if minor < 36 { return; }`: what follows runs only
                        // when the condition does not hold.
                        if (single && returns(nodes[body])) {
                            // After `if minor >= 36 { return; }` the rest of the level is walked
                            // under [0, 36), so a `no_foo` printed there is mapped to
                            // `before(1.36)`.
                            ctx = both(ctx, before);
                            written = joined(written, before_text);
                        }
                    }
                    break;
                }
                continue;
            }
            if (is_word(arena_, n, "match")) {
                std::size_t body = to_brace(nodes, i + 1);
                if (body >= nodes.size()) return;
                // Arms are read as releases only when the matched value is the minor; over
                // anything else each arm becomes unread.
                Operand scrutinee = operand(nodes.subspan(i + 1, body - i - 1), env);
                walk_arms(nodes[body], scrutinee.minor, text(nodes.subspan(i + 1, body - i - 1)), ctx, written, env,
                          depth);
                i = body;
                continue;
            }
            if (is_word(arena_, n, "for")) {
                std::size_t in = i + 1;
                while (in < nodes.size() && !is_word(arena_, nodes[in], "in"))
                    ++in;
                std::size_t body = to_brace(nodes, in);
                if (body >= nodes.size()) return;
                walk_loop(nodes.subspan(i + 1, in - i - 1), nodes.subspan(in + 1, body - in - 1), nodes[body], ctx,
                          written, env, depth);
                i = body;
                continue;
            }
            if (is_group(arena_, n)) {
                // The way into `println!(…)`: its parentheses become a level of their own, where
                // the literal's siblings are the macro's arguments, as `print` expects.
                walk_group(n, ctx, written, env, depth);
                continue;
            }
            if (arena_.node(n).kind == CV_LITERAL) print(n, nodes, i, ctx, written, env);
        }
    }

    // The minors an arm's pattern matches: `36`, `30..=35`, `..36`, `40..`,
    // `_`, alternatives with `|`; nothing for any other pattern.
    std::optional<Minors> pattern(std::span<const NodeId> nodes) const {
        Minors out = Minors::none();
        std::size_t begin = 0;
        // Runs one step past the end so that the last alternative, which no `|` follows, is
        // handled too.
        for (std::size_t i = 0; i <= nodes.size(); ++i) {
            if (i < nodes.size() && !is_punct(arena_, nodes[i], '|')) continue;
            std::span<const NodeId> alt = nodes.subspan(begin, i - begin);
            begin = i + 1;
            if (alt.size() == 1 && is_punct(arena_, alt[0], '_')) {
                out = Minors::all();
                continue;
            }
            // The underscore is accepted as punctuation, above, and as an identifier, here.
            if (alt.size() == 1 && uses::tokens::is_ident(arena_, alt[0]) && ident_text(arena_, alt[0]) == "_") {
                out = Minors::all();
                continue;
            }
            std::size_t dots = 0;
            while (dots < alt.size() && !is_punct(arena_, alt[dots], '.'))
                ++dots;
            auto number = [&](std::span<const NodeId> t) -> std::optional<std::uint32_t> {
                return t.size() == 1 ? int_value(arena_, t[0]) : std::nullopt;
            };
            if (dots == alt.size()) {
                std::optional<std::uint32_t> v = number(alt);
                // An arm with a guard, `36 if x`, ends here, because more than one tree is left
                // where a number should be. The arm then becomes unread instead of losing its
                // guard.
                if (!v) return std::nullopt;
                out = out.unite(Minors::range(*v, *v + 1));
                continue;
            }
            if (dots + 1 >= alt.size() || !is_punct(arena_, alt[dots + 1], '.')) return std::nullopt;
            bool inclusive = dots + 2 < alt.size() && is_punct(arena_, alt[dots + 2], '=');
            std::span<const NodeId> lo = alt.subspan(0, dots), hi = alt.subspan(dots + (inclusive ? 3 : 2));
            std::optional<std::uint32_t> l = lo.empty() ? std::optional<std::uint32_t>(0) : number(lo);
            std::optional<std::uint32_t> h = hi.empty() ? std::optional<std::uint32_t>(kNoEnd) : number(hi);
            if (!l || !h || (hi.empty() && inclusive)) return std::nullopt;
            // `30..=35` gives [30, 36), `..36` gives [0, 36), and `40..` gives [40, kNoEnd); the
            // inclusive form adds 1 to reach the half-open end.
            out = out.unite(Minors::range(*l, hi.empty() ? kNoEnd : *h + (inclusive ? 1 : 0)));
        }
        return out;
    }

    void walk_arms(NodeId group, bool over_minor, const std::string& scrutinee, const Condition& ctx,
                   const std::string& written, const Env& env, std::size_t depth) {
        std::vector<NodeId> arms = uses::children(arena_, group);
        // The minors that earlier arms match. A `match` takes the first arm that fits, so these
        // are removed from each later one: with `..36`, `30..=40` and `_`, the second arm keeps
        // [36, 41) and the third [41, kNoEnd).
        Minors taken = Minors::none();
        std::size_t at = 0;
        while (at < arms.size()) {
            std::size_t arrow = at;
            while (arrow < arms.size() && !is_arrow(arena_, arms, arrow))
                ++arrow;
            if (arrow >= arms.size()) return;
            std::span<const NodeId> pat = std::span<const NodeId>(arms).subspan(at, arrow - at);
            std::size_t body = arrow + 2, end = body;
            // An arm in braces needs no comma after it, so it ends with its block; any other runs
            // to the next comma at this level.
            if (end < arms.size() && arena_.node(arms[end]).kind == CV_GROUP_BRACE) {
                ++end;
            } else {
                while (end < arms.size() && !is_punct(arena_, arms[end], ','))
                    ++end;
            }
            Condition arm;
            std::string arm_text = scrutinee + " matches " + text(pat);
            std::optional<Minors> m = over_minor ? pattern(pat) : std::nullopt;
            if (m) {
                arm = Condition{std::nullopt, m->intersect(taken.complement()), std::nullopt};
                taken = taken.unite(*m);
            } else {
                arm = Condition::refused("`" + arm_text + "`");
            }
            // The body goes to `walk` as a span, not through `walk_group`, since it may be a bare
            // expression such as a `println!` call.
            walk(std::span<const NodeId>(arms).subspan(body, end - body), both(ctx, arm), joined(written, arm_text),
                 env, depth + 1);
            at = end;
            if (at < arms.size() && is_punct(arena_, arms[at], ',')) ++at;
        }
    }

    // `for &(cfg, minor) in TABLE { … }`: the body once for each row.
    void walk_loop(std::span<const NodeId> pat, std::span<const NodeId> over, NodeId body, const Condition& ctx,
                   const std::string& written, const Env& env, std::size_t depth) {
        // The table may be written in the loop head itself; failing that, a name there, as in
        // `TABLE.iter()`, is looked up among the bound tables.
        std::optional<Table> table = table_in(arena_, over);
        if (!table)
            for (NodeId n : over)
                if (uses::tokens::is_ident(arena_, n))
                    if (auto t = tables_.find(std::string(ident_text(arena_, n))); t != tables_.end())
                        table = t->second;
        std::vector<std::string> names = pattern_names(arena_, pat);
        if (!table || names.size() != 2) {
            // Without a usable table the body is walked once with no row bound. Fixed names in it
            // are still read, while a name taken from the loop variable ends up unread.
            walk_group(body, ctx, written, env, depth);
            return;
        }
        const std::string& name_var = table->name_first ? names[0] : names[1];
        const std::string& minor_var = table->name_first ? names[1] : names[0];
        // With the rows `(\"no_foo\", 36)` and `(\"no_bar\", 40)`, a body that prints the name
        // under `if minor < since` is walked twice and gives `before(1.36)` for the first and
        // `before(1.40)` for the second.
        for (const auto& [cfg, minor] : table->rows) {
            // A copy, so that bindings of outer loops stay visible inside and those of this row
            // end with it.
            Env row = env;
            row.strings[name_var] = cfg;
            row.numbers[minor_var] = minor;
            walk_group(body, ctx, written, row, depth);
        }
    }

    Reading finish() {
        // One mapping per cfg: every print of it read, and under conditions
        // one selector can say.
        std::vector<std::string> order;
        // Keeps the order in which the cfgs are first printed, each once, so the result follows
        // the script.
        for (const Print& p : prints_)
            if (std::find(order.begin(), order.end(), p.cfg) == order.end()) order.push_back(p.cfg);
        for (const std::string& cfg : order) {
            // Starts from a condition that never holds, which `either` drops, so the first print's
            // condition is taken over as it is.
            Condition c = Condition{std::nullopt, Minors::none(), std::nullopt};
            Mapping m{cfg, "", {}, ""};
            std::optional<Unread> unread;
            for (const Print& p : prints_) {
                if (p.cfg != cfg) continue;
                m.prints.push_back(p.where);
                m.condition = m.condition.empty() ? p.text : m.condition + " || " + p.text;
                // A single unread print is enough to refuse the cfg, as it might set it on
                // releases the other prints do not cover. The reason comes from the first such
                // print.
                if (p.condition.unread && !unread)
                    unread = Unread{cfg, p.where,
                                    "it is printed when " + *p.condition.unread +
                                        ", which is not only the "
                                        "compiler's release or channel"};
                c = either(c, p.condition);
            }
            // Each print could be read, but not their union: one depends on the release, say, and
            // another on the channel.
            if (!unread && c.unread) unread = Unread{cfg, m.prints.front(), "its prints depend on " + *c.unread};
            if (!unread && c.always()) unread = Unread{cfg, m.prints.front(), "it is printed whatever the compiler"};
            // Happens when nested tests exclude each other, such as `minor < 30` inside `minor >=
            // 36`.
            if (!unread && c.never()) unread = Unread{cfg, m.prints.front(), "no compiler gets it printed"};
            if (unread) {
                reading_.unread.push_back(std::move(*unread));
                continue;
            }
            // The checks above leave a condition that depends on the compiler and can hold, so the
            // selector is neither empty text nor an `any` without members.
            m.selector = selector_of(c);
            reading_.mappings.push_back(std::move(m));
        }
        return std::move(reading_);
    }
};

} // namespace

// Each call builds its own reader, so nothing learnt from one script carries over to the next.
Reading read(const host::Arena& arena, const Source& script) { return Reader(arena, script).run(); }

} // namespace corvane::cli::build_script
