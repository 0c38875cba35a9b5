#include "analysis/settling.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/calendar.hpp"
#include "attr.hpp"
#include "constfn.hpp"
#include "use.hpp"

namespace corvane::settling {

namespace {

// A selector only changes its answer at the releases and dates it names, so
// the compilers the minimum admits fall into finitely many classes that it
// answers alike, and one compiler of each class stands for all of them.

struct Point {
    std::uint16_t minor;
    std::uint16_t patch;
    friend constexpr bool operator==(const Point&, const Point&) = default;
    friend constexpr auto operator<=>(const Point&, const Point&) = default;
};

template <class T> void insert_sorted(std::vector<T>& values, T value) {
    std::size_t at = values.size();
    while (at > 0 && value < values[at - 1])
        --at;
    if (at > 0 && values[at - 1] == value) return;
    values.insert(values.begin() + std::ptrdiff_t(at), value);
}

// The releases and dates a selector names, gathered without recursion.
struct Named {
    std::vector<Point> releases; // where a release-number test may change its answer
    std::vector<Date> dates;     // likewise for a date test
};

Named named_in(const Expr& root) {
    Named n;
    auto release = [&](std::uint16_t minor, std::uint16_t patch) { insert_sorted(n.releases, Point{minor, patch}); };
    // A test of a release may change its answer at it and at the next one:
    // `stable(1.70)` holds through 1.70.*, `stable(1.70.2)` for one patch.
    // More points than a bound needs cost a little time, never an answer.
    use::Named named = use::named(root);
    for (const Release& r : named.releases) {
        std::uint16_t minor = r.minor;
        if (r.patch) {
            release(minor, *r.patch);
            if (*r.patch < UINT16_MAX) release(minor, std::uint16_t(*r.patch + 1));
        } else {
            release(minor, 0);
        }
        if (minor < UINT16_MAX) release(std::uint16_t(minor + 1), 0);
    }
    for (const Date& d : named.dates) {
        insert_sorted(n.dates, d);
        if (std::optional<Date> next = date::next_day(d)) insert_sorted(n.dates, *next);
    }
    return n;
}

// The first and last date of the nightlies of 1.`minor`: from a week before
// the release two earlier comes out (the window of the beta branch) to the
// day before the release one earlier does. None before 1.2, whose nightlies
// came before 1.0.0.
struct Dates {
    Date first, last;
};
std::optional<Dates> nightly_dates(std::uint16_t minor) {
    if (minor < 2) return std::nullopt;
    Date first = calendar::earliest_nightly(minor);
    // The calendar names no nightly of a release it cannot also name the
    // next of.
    std::uint16_t last_minor = minor == UINT16_MAX ? std::uint16_t(minor - 1) : minor;
    Date last = calendar::add_days(calendar::release_date(std::uint16_t(last_minor - 1)), -1);
    return Dates{first, last};
}

// One admitted compiler of every class.
std::vector<Version> representatives(const Named& named, Release minimum) {
    Point low{minimum.minor, minimum.patch.value_or(0)};
    std::vector<Point> points{low};
    for (Point p : named.releases)
        if (low < p) insert_sorted(points, p);
    std::vector<Version> out;
    for (Channel channel : {Channel::stable(), Channel::beta(), Channel::dev()})
        for (Point p : points)
            out.push_back(Version{p.minor, p.patch, channel});

    // Nightlies are all x.y.0: release tests change their answer at the
    // minors named, or at the one after when a patch is named.
    if (low.patch > 0 && low.minor == UINT16_MAX) return out;
    std::uint16_t first_minor = low.patch > 0 ? std::uint16_t(low.minor + 1) : low.minor;
    std::vector<std::uint16_t> minors{first_minor};
    for (Point p : named.releases) {
        if (p.patch > 0 && p.minor == UINT16_MAX) continue;
        std::uint16_t m = p.patch > 0 ? std::uint16_t(p.minor + 1) : p.minor;
        if (m > first_minor) insert_sorted(minors, m);
    }
    for (std::size_t i = 0; i < minors.size(); ++i) {
        // The releases from minors[i] up to the next one named answer alike;
        // their nightlies cover one run of days.
        std::uint16_t from = minors[i] < 2 ? std::uint16_t(2) : minors[i];
        std::uint16_t to = i + 1 < minors.size() ? std::uint16_t(minors[i + 1] - 1) : UINT16_MAX;
        if (from > to) continue;
        std::optional<Dates> span_from = nightly_dates(from), span_to = nightly_dates(to);
        if (!span_from || !span_to) continue;
        std::vector<Date> days{span_from->first};
        for (Date d : named.dates)
            if (span_from->first < d && d <= span_to->last) insert_sorted(days, d);
        for (Date d : days) {
            std::optional<calendar::NightlyRelease> r = calendar::nightly_release(d);
            if (!r) continue;
            std::uint16_t minor = r->minor;
            if ((minor < from || minor > to) && r->alternative) minor = *r->alternative;
            if (minor < from || minor > to) continue;
            out.push_back(Version{minor, 0, Channel::nightly(d)});
        }
    }
    return out;
}

using Bits = std::vector<bool>;

Bits values(const Expr& e, const std::vector<Version>& at) {
    Bits out(at.size());
    for (std::size_t i = 0; i < at.size(); ++i)
        out[i] = e.eval(at[i]);
    return out;
}

// The one value `v` takes wherever `care` is set, if it takes only one.
std::optional<bool> settled(const Bits& v, const Bits& care) {
    bool seen_true = false, seen_false = false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!care[i]) continue;
        (v[i] ? seen_true : seen_false) = true;
    }
    if (seen_true && seen_false) return std::nullopt;
    return seen_true;
}

// How deep simplification goes: it recurses, and deeper selectors are
// classified all the same.
constexpr std::size_t kSimplifyDepth = 200;

std::size_t depth_of(const Expr& root) {
    std::size_t deepest = 0;
    std::vector<std::pair<const Expr*, std::size_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        auto [e, depth] = pending.back();
        pending.pop_back();
        if (depth > deepest) deepest = depth;
        for (const Expr& o : e->operands)
            pending.push_back({&o, depth + 1});
    }
    return deepest;
}

Expr copy(const Expr& e) {
    Expr out = Expr::leaf(e.kind);
    out.bound = e.bound;
    out.operands.reserve(e.operands.size());
    for (const Expr& o : e.operands)
        out.operands.push_back(copy(o));
    return out;
}

bool is_leaf(const Expr& e) { return e.kind != Expr::Not && e.kind != Expr::Any && e.kind != Expr::All; }

bool is_channel(const Expr& e) { return e.kind == Expr::Stable || e.kind == Expr::Beta || e.kind == Expr::Nightly; }

// Rewrites a selector that is not settled where `care` is set into one that
// answers the same there: operands settled where their answer matters go,
// and a test that only tells channels apart there becomes the channel.
class Simplifier {
public:
    explicit Simplifier(const std::vector<Version>& at) : at_(at) {}

    bool changed() const { return changed_; }

    Expr run(const Expr& e, const Bits& care) {
        if (is_leaf(e)) return leaf(e, care);
        if (e.kind == Expr::Not) {
            bool before = changed_;
            Expr inner = run(e.operands[0], care);
            // A rewritten operand may itself be a `not`.
            if (inner.kind == Expr::Not && changed_ != before) return copy(inner.operands[0]);
            return Expr::not_(std::move(inner));
        }
        bool any = e.kind == Expr::Any;
        const Vec<Expr>& operands = e.operands;
        std::vector<std::optional<Expr>> kept;
        std::vector<Bits> vals;
        for (const Expr& o : operands) {
            kept.push_back(copy(o));
            vals.push_back(values(o, at_));
        }
        bool dropped = false;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            // An operand matters only where the others leave the answer open:
            // where they all hold, under `all`; where none does, under `any`.
            Bits mine = care;
            for (std::size_t j = 0; j < kept.size(); ++j) {
                if (j == i || !kept[j]) continue;
                for (std::size_t k = 0; k < mine.size(); ++k)
                    mine[k] = mine[k] && vals[j][k] != any;
            }
            // Settled where it matters, it goes: the way that leaves the
            // answer to the others (the other way would settle the whole).
            if (settled(vals[i], mine)) {
                kept[i].reset();
                dropped = true;
                continue;
            }
            kept[i] = run(*kept[i], mine);
            vals[i] = values(*kept[i], at_);
        }
        Vec<Expr> rest;
        for (std::optional<Expr>& k : kept)
            if (k) rest.push_back(std::move(*k));
        if (dropped) changed_ = true;
        if (dropped && rest.size() == 1) return std::move(rest.front());
        if (any) return Expr::any(std::move(rest));
        return Expr::all(std::move(rest));
    }

private:
    Expr leaf(const Expr& e, const Bits& care) {
        if (is_channel(e)) return copy(e);
        Bits v = values(e, at_);
        // Whether `c` answers as `e` does wherever the answer matters.
        auto agrees = [&](const Expr& c) {
            Bits w = values(c, at_);
            for (std::size_t k = 0; k < v.size(); ++k)
                if (care[k] && v[k] != w[k]) return false;
            return true;
        };
        // A date before every admitted nightly still tells nightlies from
        // the rest, hence the last candidate.
        Expr candidates[] = {Expr::leaf(Expr::Stable), Expr::leaf(Expr::Beta), Expr::leaf(Expr::Nightly),
                             Expr::not_(Expr::leaf(Expr::Nightly))};
        for (Expr& c : candidates) {
            if (agrees(c)) {
                changed_ = true;
                return std::move(c);
            }
        }
        return copy(e);
    }

    const std::vector<Version>& at_;
    bool changed_ = false;
};

} // namespace

Classification classify(const Expr& selector, Release minimum) {
    std::vector<Version> at = representatives(named_in(selector), minimum);
    Bits v = values(selector, at);
    Bits care(v.size(), true);
    Classification out;
    if (std::optional<bool> s = settled(v, care)) {
        out.verdict = *s ? Verdict::Always : Verdict::Never;
        return out;
    }
    if (depth_of(selector) > kSimplifyDepth) return out;
    Simplifier simplifier(at);
    Expr simpler = simplifier.run(selector, care);
    if (simplifier.changed()) out.simpler = std::move(simpler);
    return out;
}

Result<bool> adds_const(const Host& host, Stream args) {
    CORVANE_TRY_ASSIGN(attr::Args parsed, attr::parse(host, args));
    return parsed.addition.kind == attr::Addition::Const;
}

Result<Stream> with_const(const Host& host, Stream item) { return constfn::insert_const(host, item, host.call_site()); }

std::optional<Release> parse_minimum(std::string_view text) {
    if (!text.starts_with("1.")) return std::nullopt;
    text.remove_prefix(2);
    std::size_t dot = text.find('.');
    std::optional<std::uint16_t> minor = parse_decimal<std::uint16_t>(text.substr(0, dot));
    if (!minor) return std::nullopt;
    if (dot == std::string_view::npos) return Release{*minor, none};
    std::optional<std::uint16_t> patch = parse_decimal<std::uint16_t>(text.substr(dot + 1));
    if (!patch) return std::nullopt;
    return Release{*minor, *patch};
}

std::string release_text(Release release) {
    std::string s = "1." + std::to_string(release.minor);
    if (release.patch) s += "." + std::to_string(*release.patch);
    return s;
}

std::string to_text(const Expr& selector) {
    // With a stack of its own: selectors nest as deep as their source does.
    struct Frame {
        const Expr* node;
        std::size_t next;
    };
    auto bound = [](const Bound& b) {
        return b.kind() == Bound::Nightly ? std::string(Str(b.date().to_string())) : release_text(b.release());
    };
    std::string out;
    std::vector<Frame> stack;
    const Expr* e = &selector;
    for (;;) {
        switch (e->kind) {
        case Expr::Stable: out += "stable"; break;
        case Expr::Beta: out += "beta"; break;
        case Expr::Nightly: out += "nightly"; break;
        case Expr::NightlyDate: out += "nightly(" + bound(e->bound) + ")"; break;
        case Expr::StableRelease: out += "stable(" + release_text(e->release()) + ")"; break;
        case Expr::Since: out += "since(" + bound(e->bound) + ")"; break;
        case Expr::Before: out += "before(" + bound(e->bound) + ")"; break;
        case Expr::Not: out += "not("; break;
        case Expr::Any: out += "any("; break;
        case Expr::All: out += "all("; break;
        }
        if (!is_leaf(*e)) stack.push_back({e, 0});
        e = nullptr;
        while (!e && !stack.empty()) {
            Frame& top = stack.back();
            if (top.next == top.node->operands.size()) {
                out += ")";
                stack.pop_back();
                continue;
            }
            if (top.next > 0) out += ", ";
            e = &top.node->operands[top.next];
            ++top.next;
        }
        if (!e) return out;
    }
}

} // namespace corvane::settling
