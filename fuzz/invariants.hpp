// What a macro use must give back, checked on the in-process arena after every
// call. The fuzz targets differ only in how they make the input streams; both
// hand them to `check`, which aborts with a description on the first broken
// promise, so that libFuzzer keeps the input as a reproducer.
//
// The checks look at node identity, not at printed text: a kept item must be
// the very nodes that came in (same text, same spans), and a compile error's
// spans must be the call site or lie in the tokens of the input it reports on.
// Beyond the shape of each output, the macros are checked against each
// other: a selector attribute against `cfg!` over the same selector, `attr`
// against `cfg!` over its selector, `cfg!` against `not`, `any` and `all`
// around its input, and `since` against `before` over the same argument.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "abi.h"
#include "arena.hpp"
#include "days.hpp"
#include "macros.hpp"
#include "printer.hpp"
#include "use.hpp"

namespace corvane::fuzz {

using host::Arena;
using host::NodeId;
using Nodes = std::vector<NodeId>;

// A fuzz input's first byte picks a macro of the table. Digits pick by
// position ('0' is `stable`, '9' is `cfg`), so that seed files can be written
// by hand; any other byte picks one too.
inline const Macro& macro_for(std::uint8_t byte) { return kMacros[std::uint8_t(byte - '0') % CV_MACRO_COUNT]; }

// The compiler the uses are expanded for, from the input's last bytes, so
// that both sides of every bound are explored: the minor release, the
// patch, the channel (stable, beta, nightly, dev) and a nightly's date, as
// days after 1.0's, low byte first. A missing byte is 0; no bytes at all is
// the compiler corvane was built with.
inline Version compiler_from(std::string_view bytes) {
    if (bytes.empty()) return COMPILER_VERSION;
    auto byte = [&](std::size_t i) { return i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : 0u; };
    Version v{static_cast<std::uint16_t>(byte(0)), static_cast<std::uint16_t>(byte(1)), Channel::stable()};
    switch (byte(2) % 4) {
    case 1: v.channel = Channel::beta(); break;
    case 2: {
        std::int64_t first = date::to_days(Date{2015, 5, 15});
        v.channel = Channel::nightly(*date::from_days(first + std::int64_t(byte(3) | byte(4) << 8)));
        break;
    }
    case 3: v.channel = Channel::dev(); break;
    default: break;
    }
    return v;
}

// Where the tokens that errors may point at lie: a byte range of one source.
struct Region {
    std::uint32_t source = 0;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

namespace detail {

inline constexpr std::string_view kKeywordMessage = macros::keyword_message;

// The messages a selector (in any macro) can end in. "expected `-`" and
// "expected literal" are not among them: inside a release or a date those
// are replaced by the reader's own message.
inline constexpr std::string_view kSelectorMessages[] = {
    kKeywordMessage,
    "expected `(`",
    "expected `(` after `since`",
    "expected `(` after `before`",
    "expected `(` after `not`",
    "expected `(` after `any`",
    "expected `(` after `all`",
    "expected `,`",
    "unexpected token",
    "expected rustc release number, like 1.31",
};
inline constexpr std::string_view kAttrMessages[] = {"expected one or more attrs", "only allowed on a fn item"};
inline constexpr std::string_view kDatedMessages[] = {
    "expected rustc release number like 1.85, or nightly date like ",
    "expected nightly date, like ",
};

// YYYY-MM-DD with a plausible month and day, or the pinned example date when
// the package variable pins it.
inline bool is_example_date(std::string_view text) {
    const char* package = std::getenv("CARGO_PKG_NAME");
    if (package != nullptr && std::string_view(package) == "corvane-tests") return text == "2025-02-25";
    if (text.size() < 10) return false;
    std::size_t year = text.size() - 6;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool dash = i == year || i == year + 3;
        if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return false;
    }
    int month = (text[year + 1] - '0') * 10 + (text[year + 2] - '0');
    int day = (text[year + 4] - '0') * 10 + (text[year + 5] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

} // namespace detail

// Whether `message` is one the given kind of macro can report.
inline bool is_known_message(std::string_view message, Form kind) {
    for (std::string_view m : detail::kSelectorMessages)
        if (message == m) return true;
    if (kind == Form::Attr)
        for (std::string_view m : detail::kAttrMessages)
            if (message == m) return true;
    for (std::string_view prefix : detail::kDatedMessages)
        if (message.starts_with(prefix)) return detail::is_example_date(message.substr(prefix.size()));
    return false;
}

// What one macro use gave back.
struct Outcome {
    enum Form { Error, True, False, Dropped, Kept, Untouched, Attached, ConstInserted } form = Error;
    std::string message; // Error only
    cv_span begin = 0, end = 0;

    static Outcome error(std::string message, cv_span begin, cv_span end) {
        return {Error, std::move(message), begin, end};
    }
    static Outcome of(Form form) { return {form, {}, 0, 0}; }
    bool is_value() const { return form == True || form == False; }
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

inline std::string describe(const Outcome& o) {
    static constexpr const char* kNames[] = {"error", "true",      "false",    "dropped",
                                             "kept",  "untouched", "attached", "const inserted"};
    std::string s = kNames[o.form];
    if (o.form == Outcome::Error)
        s += " \"" + o.message + "\" @ spans " + std::to_string(o.begin) + ".." + std::to_string(o.end);
    return s;
}

class Checker {
public:
    // `region` holds the argument tokens (the input of `cfg`); the uses are
    // expanded for `compiler`.
    Checker(Arena& arena, Region region, const Version& compiler) : a_(arena), region_(region), compiler_(compiler) {}

    // Runs the macro on the two streams (`item` is ignored by `cfg`) and
    // checks what it gives, and what related uses of the other macros give.
    void check(const Macro& macro, cv_stream args, cv_stream item) {
        macro_ = &macro;
        args_ = top(args);
        item_ = macro.form == Form::Function ? Nodes{} : top(item);
        switch (macro.form) {
        case Form::Selector: check_selector(macro.name, args, item); break;
        case Form::Attr: check_attr(args, item); break;
        case Form::Function: check_cfg(args); break;
        // Its gates are the extent fuzzer's (fuzz/nested.cpp), which makes
        // items that hold them; here it only must not fail.
        case Form::Nested: check_nested(args, item); break;
        }
        check_bounds(args_);
    }

private:
    // --- reading the arena -------------------------------------------------

    Nodes top(cv_stream stream) const {
        auto view = a_.view(stream);
        if (!view) violated("a stream handed to or by the entry is not readable", a_.failure());
        Nodes nodes(view->head.begin(), view->head.end());
        nodes.insert(nodes.end(), view->tail.begin(), view->tail.end());
        return nodes;
    }

    // The trees a cursor reads: none-delimited groups dissolved, at any depth.
    Nodes flat(const Nodes& nodes) const {
        Nodes out;
        struct Level {
            const NodeId* at;
            const NodeId* end;
        };
        std::vector<Level> stack{{nodes.data(), nodes.data() + nodes.size()}};
        while (!stack.empty()) {
            Level& level = stack.back();
            if (level.at == level.end) {
                stack.pop_back();
                continue;
            }
            NodeId id = *level.at++;
            const host::Node& n = a_.node(id);
            if (n.kind == CV_GROUP_NONE) {
                auto children = a_.children(n);
                stack.push_back({children.data(), children.data() + children.size()});
            } else {
                out.push_back(id);
            }
        }
        return out;
    }

    const host::Node& node(NodeId id) const { return a_.node(id); }
    Nodes children(NodeId id) const {
        auto c = a_.children(node(id));
        return Nodes(c.begin(), c.end());
    }

    // An identifier's text as the core sees it: read through the host table.
    std::string_view seen_text(NodeId id) {
        cv_stream one = a_.make_stream({a_.tree_of(id)});
        cv_tokens read = a_.table()->stream_read(a_.table()->ctx, one);
        if (read.len != 1) return {};
        return {read.ptr[0].text.ptr, read.ptr[0].text.len};
    }

    bool is_ident(NodeId id, std::string_view text) const {
        const host::Node& n = node(id);
        return n.kind == CV_IDENT && !n.raw && std::string_view(n.text, n.len) == text;
    }
    bool is_punct(NodeId id, char ch, std::optional<cv_spacing> spacing = std::nullopt) const {
        const host::Node& n = node(id);
        return n.kind == CV_PUNCT && n.ch == static_cast<unsigned char>(ch) && (!spacing || n.spacing == *spacing);
    }
    bool at_call_site(NodeId id) const { return a_.is_call_site(node(id).span); }

    // --- running entries ---------------------------------------------------

    // The crate's own entry for the compiler it was built with, so that its
    // handling of the host's failures is tested too; the core's expansion
    // for any other.
    cv_stream expand(std::uint32_t macro, cv_stream args, cv_stream item) {
        if (compiler_ == COMPILER_VERSION) return corvane_expand(a_.table(), macro, args, item);
        Host host(*a_.table());
        Stream out = use::expand_or_error(host, static_cast<cv_macro>(macro), {args}, {item}, compiler_);
        return host.failed() ? 0 : out.handle;
    }

    Nodes returned(cv_stream out, std::string_view what) {
        if (out == 0 || a_.failed()) {
            std::string why = a_.internal_error() ? "internal error: " + std::string(*a_.internal_error())
                                                  : "host failure: " + std::string(a_.failure());
            violated(std::string(what) + " gave no stream", why);
        }
        return top(out);
    }

    cv_stream stream_of(const Nodes& nodes) { return a_.stream_from(nodes); }

    // `keyword(nodes)` as tokens the selector attributes would make: both at
    // the call site, and no group for no arguments.
    cv_stream selector(std::string_view keyword, const Nodes& nodes) {
        cv_stream s = a_.make_stream({a_.make_ident(keyword, a_.call_site())});
        if (!nodes.empty()) a_.push(s, a_.make_group(CV_GROUP_PAREN, stream_of(nodes), a_.call_site()));
        return s;
    }
    // `keyword(nodes)` with the parentheses even around nothing.
    cv_stream call(std::string_view keyword, const Nodes& nodes) {
        cv_stream s = a_.make_stream({a_.make_ident(keyword, a_.call_site())});
        a_.push(s, a_.make_group(CV_GROUP_PAREN, stream_of(nodes), a_.call_site()));
        return s;
    }

    Outcome cfg(cv_stream input) {
        Nodes out = returned(expand(CV_MACRO_CFG, input, 0), "cfg");
        if (auto error = read_error(out, Form::Function)) return *error;
        if (out.size() == 1 && at_call_site(out[0])) {
            if (is_ident(out[0], "true")) return Outcome::of(Outcome::True);
            if (is_ident(out[0], "false")) return Outcome::of(Outcome::False);
        }
        violated("cfg gave neither `true`, `false` nor a compile error", shown(out));
    }

    // A compile error, checked to the last token; nothing when `out` does
    // not begin like one.
    std::optional<Outcome> read_error(const Nodes& out, Form kind) {
        // `core::compile_error! { "message" }`: no other output begins with `core`.
        if (out.empty() || !is_ident(out[0], "core")) return std::nullopt;
        auto bad = [&](const char* what) { violated(std::string("malformed compile error: ") + what, shown(out)); };
        if (out.size() != 6) bad("not exactly six trees");
        if (!is_punct(out[1], ':', CV_JOINT) || !is_punct(out[2], ':', CV_ALONE)) bad("not the path `core::`");
        if (seen_text(out[3]) != "compile_error") bad("not the name `compile_error`");
        if (!is_punct(out[4], '!', CV_ALONE)) bad("no alone `!` after the name");
        if (node(out[5]).kind != CV_GROUP_BRACE) bad("no brace group");
        Nodes inner = children(out[5]);
        if (inner.size() != 1 || node(inner[0]).kind != CV_LITERAL) bad("not one literal inside the braces");
        cv_span begin = node(out[0]).span, end = node(out[5]).span;
        for (std::size_t i = 1; i < 5; ++i)
            if (node(out[i]).span != begin) bad("the path and `!` not on the begin span");
        if (node(inner[0]).span != end) bad("the message not on the end span");
        std::optional<std::string> message = a_.string_value(a_.tree_of(inner[0]));
        if (!message) bad("the literal is not a string");
        if (!is_known_message(*message, kind)) violated("not a message of this macro: \"" + *message + "\"", "");
        bool both_site = a_.is_call_site(begin) && a_.is_call_site(end);
        if (!both_site && !(in_region(begin) && in_region(end) && a_.range(begin)->begin <= a_.range(end)->end))
            violated("error placed outside the arguments", describe(Outcome::error(*message, begin, end)));
        return Outcome::error(std::move(*message), begin, end);
    }

    bool in_region(cv_span span) const {
        auto r = a_.range(span);
        return r && r->source == region_.source && r->begin >= region_.begin && r->end <= region_.end;
    }

    // `#[allow(clippy::incompatible_msrv)]` at out[0..2], all at the call site.
    bool has_allow_prefix(const Nodes& out) const {
        if (out.size() < 2 || !is_punct(out[0], '#', CV_ALONE) || !at_call_site(out[0])) return false;
        if (node(out[1]).kind != CV_GROUP_BRACKET || !at_call_site(out[1])) return false;
        Nodes attr = children(out[1]);
        if (attr.size() != 2 || !is_ident(attr[0], "allow") || !at_call_site(attr[0])) return false;
        if (node(attr[1]).kind != CV_GROUP_PAREN || !at_call_site(attr[1])) return false;
        Nodes path = children(attr[1]);
        return path.size() == 4 && is_ident(path[0], "clippy") && is_punct(path[1], ':', CV_JOINT) &&
               is_punct(path[2], ':', CV_ALONE) && is_ident(path[3], "incompatible_msrv") && at_call_site(path[0]) &&
               at_call_site(path[1]) && at_call_site(path[2]) && at_call_site(path[3]);
    }

    static bool equal_from(const Nodes& out, std::size_t at, const Nodes& expected) {
        return out.size() == at + expected.size() && std::equal(expected.begin(), expected.end(), out.begin() + at);
    }

    // --- the selector attributes ------------------------------------------

    void check_selector(std::string_view keyword, cv_stream args, cv_stream item) {
        Nodes out = returned(expand(macro_->id, args, item), macro_->name);
        Outcome got;
        if (out.empty()) {
            got = Outcome::of(Outcome::Dropped);
        } else if (auto error = read_error(out, Form::Selector)) {
            got = *error;
        } else if (has_allow_prefix(out) && equal_from(out, 2, item_)) {
            got = Outcome::of(Outcome::Kept);
        } else {
            violated("neither the kept item, nothing, nor a compile error", shown(out));
        }

        Outcome as_cfg = cfg(selector(keyword, args_));
        if (as_cfg.form == Outcome::True) as_cfg.form = Outcome::Kept;
        if (as_cfg.form == Outcome::False) as_cfg.form = Outcome::Dropped;
        if (got != as_cfg)
            violated("the attribute and cfg! over the same selector disagree",
                     describe(got) + " vs " + describe(as_cfg));
    }

    // --- cfg ----------------------------------------------------------------

    void check_cfg(cv_stream input) {
        Outcome got = cfg(input);
        // One operand in a combinator: its value is kept or negated, and an
        // error that is not about leftovers stays the same error.
        Outcome negated = cfg(call("not", args_));
        if (got.is_value()) {
            Outcome expected = Outcome::of(got.form == Outcome::True ? Outcome::False : Outcome::True);
            if (negated != expected)
                violated("not(S) is not the negation of S", describe(negated) + " vs " + describe(got));
        } else if (got.message != "unexpected token" && negated != got) {
            violated("not(S) fails differently from S", describe(negated) + " vs " + describe(got));
        }
        if (!got.is_value()) return;
        for (std::string_view combinator : {"any", "all"}) {
            Outcome one = cfg(call(combinator, args_));
            if (one != got)
                violated(std::string(combinator) + "(S) differs from S", describe(one) + " vs " + describe(got));
        }
    }

    // --- nested ---------------------------------------------------------------

    void check_nested(cv_stream args, cv_stream item) { returned(expand(CV_MACRO_NESTED, args, item), "nested"); }

    // --- bounds ---------------------------------------------------------------

    // Whatever the argument, `before(X)` is `since(X)` negated, and both fail
    // alike.
    void check_bounds(const Nodes& argument) {
        Outcome since = cfg(call("since", argument));
        Outcome before = cfg(call("before", argument));
        if (since.is_value() ? before.form == since.form || !before.is_value() : before != since)
            violated("since(X) and before(X) are not each other's negation",
                     describe(since) + " vs " + describe(before));
    }

    // --- attr -----------------------------------------------------------------

    void check_attr(cv_stream args, cv_stream item) {
        Nodes out = returned(expand(CV_MACRO_ATTR, args, item), "attr");
        Expected expected = expect_attr();
        bool matches = false;
        switch (expected.outcome.form) {
        case Outcome::Error: {
            std::optional<Outcome> error;
            if (out != item_) error = read_error(out, Form::Attr);
            matches = error && *error == expected.outcome;
            break;
        }
        case Outcome::Untouched: matches = out == item_; break;
        case Outcome::Attached: matches = is_attached(out, expected.nodes); break;
        case Outcome::ConstInserted: matches = is_const_inserted(out, expected.nodes, expected.const_span); break;
        default: break;
        }
        if (!matches) violated("attr gave something else than " + describe(expected.outcome), shown(out));
    }

    struct Expected {
        Outcome outcome;
        Nodes nodes; // Attached: the attribute tokens; ConstInserted: the item, 0 where `const` goes
        cv_span const_span = 0;
    };

    // What `attr` must give, from cfg! over the tokens before the first comma
    // (a selector has no comma outside its parentheses) and the rules of the
    // addition.
    Expected expect_attr() {
        Nodes args = flat(args_);
        std::size_t comma = 0;
        while (comma < args.size() && !is_punct(args[comma], ','))
            ++comma;
        bool has_comma = comma < args.size();
        auto error = [&](std::string message, cv_span span) {
            return Expected{Outcome::error(std::move(message), span, span), {}, 0};
        };
        if (has_comma && comma == 0) return error(std::string(detail::kKeywordMessage), node(args[0]).span);

        Nodes head(args.begin(), args.begin() + comma);
        Outcome selector = cfg(stream_of(head));
        if (selector.form == Outcome::Error) {
            // The end check of cfg! became the comma check of attr.
            for (NodeId id : head)
                if (selector.message == "unexpected token" && node(id).span == selector.begin)
                    return error("expected `,`", selector.begin);
            // A keyword at the end that wants `(` now finds the comma.
            if (has_comma && selector.message.starts_with("expected `(` after") && node(head.back()).kind == CV_IDENT &&
                node(head.back()).span == selector.begin)
                return error("expected `(`", node(args[comma]).span);
            return {selector, {}, 0};
        }
        if (!has_comma) return error("expected `,`", a_.call_site());

        Nodes rest(args.begin() + comma + 1, args.end());
        if (rest.empty()) return error("expected one or more attrs", a_.call_site());
        bool holds = selector.form == Outcome::True;
        if (node(rest[0]).kind == CV_IDENT && seen_text(rest[0]) == "const") {
            cv_span const_span = node(rest[0]).span;
            std::size_t next = 1;
            if (next < rest.size() && is_punct(rest[next], ',')) ++next;
            if (next < rest.size()) return error("unexpected token", node(rest[next]).span);
            if (!holds) return {Outcome::of(Outcome::Untouched), {}, 0};
            return expect_const(const_span);
        }
        if (!holds) return {Outcome::of(Outcome::Untouched), {}, 0};
        return {Outcome::of(Outcome::Attached), rest, 0};
    }

    // The qualifier scan: `const` goes before the run of `async`, `unsafe`,
    // `extern` and an ABI literal, in that order, that ends at the first
    // top-level `fn`; a token out of that order ends the run and is written.
    Expected expect_const(cv_span const_span) {
        Nodes item = flat(item_);
        auto rank = [&](NodeId id) {
            if (node(id).kind != CV_IDENT) return 0;
            std::string_view text = seen_text(id);
            return text == "async" ? 1 : text == "unsafe" ? 2 : text == "extern" ? 3 : 0;
        };
        int state = 0;
        std::size_t run = 0; // where the pending run starts
        for (std::size_t i = 0; i < item.size(); ++i) {
            NodeId id = item[i];
            if (node(id).kind == CV_IDENT && seen_text(id) == "fn") {
                Nodes expected(item.begin(), item.begin() + run);
                expected.push_back(0);
                expected.insert(expected.end(), item.begin() + run, item.end());
                return {Outcome::of(Outcome::ConstInserted), expected, const_span};
            }
            int r = rank(id);
            if (r > state) {
                if (state == 0) run = i;
                state = r;
                continue;
            }
            if (node(id).kind == CV_LITERAL && state == 3) {
                state = 4;
                continue;
            }
            state = 0;
            run = i + 1;
        }
        return {Outcome::error("only allowed on a fn item", const_span, const_span), {}, 0};
    }

    // prefix, `#`, `[cfg_attr(all(), A)]`, then the item as it came.
    bool is_attached(const Nodes& out, const Nodes& attributes) const {
        if (!has_allow_prefix(out) || out.size() != 4 + item_.size() || !equal_from(out, 4, item_)) return false;
        if (!is_punct(out[2], '#', CV_ALONE) || !at_call_site(out[2])) return false;
        if (node(out[3]).kind != CV_GROUP_BRACKET || !at_call_site(out[3])) return false;
        Nodes bracket = children(out[3]);
        if (bracket.size() != 2 || !is_ident(bracket[0], "cfg_attr") || !at_call_site(bracket[0])) return false;
        if (node(bracket[1]).kind != CV_GROUP_PAREN || !at_call_site(bracket[1])) return false;
        Nodes inner = children(bracket[1]);
        if (inner.size() < 3 || !is_ident(inner[0], "all") || !at_call_site(inner[0])) return false;
        if (node(inner[1]).kind != CV_GROUP_PAREN || node(inner[1]).len != 0 || !at_call_site(inner[1])) return false;
        if (!is_punct(inner[2], ',', CV_ALONE) || !at_call_site(inner[2])) return false;
        return equal_from(inner, 3, attributes);
    }

    // The item's invisible groups are kept (those on the way to `const` or to
    // a bounded type made anew), and one with a `+` may come wrapped in
    // parentheses of its own span, at any depth: read through both, the
    // output is the scan's expectation.
    bool is_const_inserted(const Nodes& out, const Nodes& expected, cv_span const_span) const {
        if (!has_allow_prefix(out)) return false;
        // A set, not a search of the item for every group: items of many
        // kilobytes would make the check, not the macro, time out.
        std::unordered_set<NodeId> item(expected.begin(), expected.end());
        auto from_item = [&](NodeId id) { return item.count(id) != 0; };
        Nodes read;
        std::vector<std::pair<Nodes, std::size_t>> stack;
        stack.push_back({Nodes(out.begin() + 2, out.end()), 0});
        while (!stack.empty()) {
            auto& [nodes, at] = stack.back();
            if (at == nodes.size()) {
                stack.pop_back();
                continue;
            }
            NodeId id = nodes[at++];
            const host::Node& n = node(id);
            if (n.kind == CV_GROUP_NONE) {
                stack.push_back({children(id), 0});
            } else if (n.kind == CV_GROUP_PAREN && !from_item(id)) {
                Nodes inner = children(id);
                if (inner.size() != 1 || node(inner[0]).kind != CV_GROUP_NONE || node(inner[0]).span != n.span)
                    return false;
                Nodes bounded = flat(inner);
                if (std::none_of(bounded.begin(), bounded.end(), [&](NodeId b) { return is_punct(b, '+'); }))
                    return false;
                stack.push_back({std::move(inner), 0});
            } else {
                read.push_back(id);
            }
        }
        if (read.size() != expected.size()) return false;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            NodeId got = read[i];
            if (expected[i] != 0 ? got != expected[i] : !is_ident(got, "const") || node(got).span != const_span)
                return false;
        }
        return true;
    }

    // --- reporting ----------------------------------------------------------

    std::string shown(const Nodes& nodes) const {
        host::PrintOptions options;
        options.show_invisible = true;
        return host::print(a_, a_.stream_from(nodes), options);
    }

    [[noreturn]] void violated(const std::string& what, std::string_view detail) const {
        std::fprintf(stderr, "\ninvariant violated by `%s` for 1.%u.%u (channel %u): %s\n",
                     macro_ ? std::string(macro_->name).c_str() : "?", unsigned(compiler_.minor),
                     unsigned(compiler_.patch), unsigned(compiler_.channel.kind), what.c_str());
        if (!detail.empty()) std::fprintf(stderr, "  got: %.*s\n", int(detail.size()), detail.data());
        std::fprintf(stderr, "  args: %s\n", shown(args_).c_str());
        if (macro_ && macro_->form != Form::Function) std::fprintf(stderr, "  item: %s\n", shown(item_).c_str());
        std::abort();
    }

    Arena& a_;
    Region region_;
    Version compiler_;
    const Macro* macro_ = nullptr;
    Nodes args_, item_;
};

} // namespace corvane::fuzz
