#include "rewrite/patch.hpp"

#include <algorithm>

namespace corvane::cli::patch {

namespace {

constexpr std::size_t kContext = 3;

// Where each line begins; a final line without a newline counts.
std::vector<std::size_t> line_starts(std::string_view text) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && i + 1 < text.size()) starts.push_back(i + 1);
    return starts;
}

std::size_t line_of(const std::vector<std::size_t>& starts, std::size_t offset) {
    return std::size_t(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::size_t len = nl == std::string_view::npos ? text.size() : nl + 1;
        out.push_back(text.substr(0, len));
        text.remove_prefix(len);
    }
    return out;
}

// git diff's colours: the file header bold, hunk headers cyan, removed
// lines red, added ones green, context as it is; each coloured line is
// reset before its line feed.
struct Palette {
    std::string_view header, hunk, removed, added, reset;
};
constexpr Palette kGitColors{"\x1b[1m", "\x1b[36m", "\x1b[31m", "\x1b[32m", "\x1b[m"};
constexpr Palette kPlain{};

// `text`, a line without its line feed, in `color`.
std::string painted(std::string_view color, std::string_view text, const Palette& p) {
    if (color.empty()) return std::string(text) + "\n";
    return std::string(color) + std::string(text) + std::string(p.reset) + "\n";
}

void emit(std::string& out, char mark, std::string_view line, const Palette& p) {
    std::string_view color = mark == '-' ? p.removed : mark == '+' ? p.added : std::string_view{};
    bool ended = line.ends_with('\n');
    if (ended) line.remove_suffix(1);
    out += painted(color, std::string(1, mark) + std::string(line), p);
    if (!ended) out += "\\ No newline at end of file\n";
}

std::string range(std::size_t start, std::size_t count) {
    // An empty side names the line before it.
    return std::to_string(count == 0 ? start - 1 : start) + "," + std::to_string(count);
}

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The first line begins after the byte order mark, which stays.
std::size_t first_line(std::string_view text) { return text.starts_with("\xEF\xBB\xBF") ? 3 : 0; }

// Past the newline of the line holding `at` (or the end of the text).
std::size_t next_line(std::string_view text, std::size_t at) {
    std::size_t nl = text.find('\n', at);
    return nl == std::string_view::npos ? text.size() : nl + 1;
}

} // namespace

std::size_t line_start(std::string_view text, std::size_t at) {
    std::size_t nl = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    if (nl != std::string_view::npos) return nl + 1;
    return at >= first_line(text) ? first_line(text) : 0;
}

std::string_view line_break(std::string_view text, std::size_t at) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.find('\n');
    if (nl == std::string_view::npos) return "\n";
    return nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

namespace {

// Whether the line above the one at `start` is blank, or there is none, or
// it opens a block: where an item removed from there needs no blank line
// after it.
bool blank_above(std::string_view text, std::size_t start) {
    if (start == first_line(text) ||
        blank(text.substr(line_start(text, start - 1), start - 1 - line_start(text, start - 1))))
        return true;
    std::size_t last = text.find_last_not_of(" \t\r\n", start - 1);
    return last != std::string_view::npos && text[last] == '{';
}

// Past the line at `stop` when it is blank and ends in a line break.
std::optional<std::size_t> blank_line(std::string_view text, std::size_t stop) {
    std::size_t after = next_line(text, stop);
    if (after > stop && text[after - 1] == '\n' && blank(text.substr(stop, after - stop - 1))) return after;
    return std::nullopt;
}

} // namespace

Edit removal(std::string_view text, std::size_t begin, std::size_t end, bool item) {
    std::size_t start = line_start(text, begin);
    std::size_t stop = next_line(text, end);
    if (!blank(text.substr(start, begin - start)) || !blank(text.substr(end, stop - end))) {
        std::size_t past = end;
        while (past < text.size() && (text[past] == ' ' || text[past] == '\t'))
            ++past;
        return {begin, past, ""};
    }
    Edit out{start, stop, ""};
    if (!item || stop == text.size()) return out;
    if (std::optional<std::size_t> after = blank_line(text, stop); after && blank_above(text, start)) out.end = *after;
    return out;
}

std::vector<Edit> close_up(std::string_view text, std::vector<Edit> edits) {
    auto whole = [](const Edit& e) { return e.text.empty() && !e.owner; };
    for (std::size_t first = 0; first < edits.size();) {
        std::size_t last = first;
        while (whole(edits[first]) && last + 1 < edits.size() && whole(edits[last + 1]) &&
               edits[last + 1].begin == edits[last].end)
            ++last;
        std::size_t begin = edits[first].begin, end = edits[last].end;
        bool lines =
            whole(edits[first]) && begin == line_start(text, begin) && (end == text.size() || text[end - 1] == '\n');
        // Items removed one after another from between blank lines take one
        // of them along, as a single one does.
        if (std::optional<std::size_t> after = lines ? blank_line(text, end) : std::nullopt;
            after && last > first && blank_above(text, begin) &&
            (last + 1 == edits.size() || edits[last + 1].begin >= *after))
            edits[last].end = end = *after;
        std::size_t next = text.find_first_not_of(" \t\r\n", end);
        if (lines && begin > first_line(text) && (next == std::string_view::npos || text[next] == '}')) {
            std::size_t above = line_start(text, begin - 1);
            bool free = first == 0 || edits[first - 1].end <= above;
            if (free && blank(text.substr(above, begin - above))) edits[first].begin = above;
        }
        first = last + 1;
    }
    return edits;
}

std::optional<std::vector<Edit>> arrange(std::vector<Edit> edits) {
    auto bytes = [](const Edit& e) {
        return e.owner ? std::pair(e.owner->begin, e.owner->end) : std::pair(e.begin, e.end);
    };
    // By the bytes each is made for, the widest first: an edit whose bytes
    // lie inside an earlier one's goes with it.
    std::stable_sort(edits.begin(), edits.end(), [&](const Edit& a, const Edit& b) {
        auto [ab, ae] = bytes(a);
        auto [bb, be] = bytes(b);
        return ab != bb ? ab < bb : ae > be;
    });
    std::vector<Edit> kept;
    std::optional<std::pair<std::size_t, std::size_t>> cover; // the kept replacement that reaches furthest
    for (Edit& e : edits) {
        auto [b, end] = bytes(e);
        bool sibling = e.owner && cover && *cover == std::pair(b, end); // made for the same bytes
        if (cover && !sibling && cover->first <= b && end <= cover->second && b < cover->second) continue;
        if (e.begin < e.end && (!cover || e.end > cover->second)) cover = std::pair(e.begin, e.end);
        kept.push_back(std::move(e));
    }
    // In the order of the file; of the edits at one place, an insertion first.
    std::stable_sort(kept.begin(), kept.end(), [](const Edit& a, const Edit& b) {
        if (a.begin != b.begin) return a.begin < b.begin;
        return a.begin == a.end && b.begin != b.end;
    });
    std::vector<Edit> out;
    for (Edit& e : kept) {
        if (!out.empty() && e.begin < out.back().end) return std::nullopt;
        out.push_back(std::move(e));
    }
    return out;
}

std::string apply(std::string_view text, const std::vector<Edit>& edits) {
    std::string out;
    std::size_t at = 0;
    for (const Edit& e : edits) {
        out += text.substr(at, e.begin - at);
        out += e.text;
        at = e.end;
    }
    out += text.substr(at);
    return out;
}

std::string unified_diff(const std::string& name, std::string_view text, const std::vector<Edit>& edits, bool color) {
    const Palette& palette = color ? kGitColors : kPlain;
    if (edits.empty()) return {};
    std::vector<std::size_t> starts = line_starts(text);
    std::vector<std::string_view> old_lines = split_lines(text);
    // Runs of whole old lines that the edits change, with what replaces them.
    struct Block {
        std::size_t first, end; // old lines, end excluded
        std::vector<std::string> replacement;
    };
    std::vector<Block> blocks;
    std::vector<std::vector<const Edit*>> grouped;
    for (const Edit& e : edits) {
        std::size_t first = line_of(starts, e.begin);
        std::size_t end = line_of(starts, e.end > e.begin ? e.end - 1 : e.begin) + 1;
        if (!blocks.empty() && first < blocks.back().end) {
            blocks.back().end = std::max(blocks.back().end, end);
            grouped.back().push_back(&e);
        } else {
            blocks.push_back({first, end, {}});
            grouped.push_back({&e});
        }
    }
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        std::size_t from = starts[blocks[b].first];
        std::size_t to = blocks[b].end < starts.size() ? starts[blocks[b].end] : text.size();
        std::string changed;
        std::size_t at = from;
        for (const Edit* e : grouped[b]) {
            changed += text.substr(at, e->begin - at);
            changed += e->text;
            at = e->end;
        }
        changed += text.substr(at, to - at);
        for (std::string_view line : split_lines(changed))
            blocks[b].replacement.emplace_back(line);
        // Lines the block gives back as they were (an insertion before a
        // line keeps that line) are context, not change.
        Block& k = blocks[b];
        while (k.first < k.end && !k.replacement.empty() && k.replacement.front() == old_lines[k.first]) {
            k.replacement.erase(k.replacement.begin());
            ++k.first;
        }
        while (k.first < k.end && !k.replacement.empty() && k.replacement.back() == old_lines[k.end - 1]) {
            k.replacement.pop_back();
            --k.end;
        }
    }

    std::string out = painted(palette.header, "--- " + name, palette) + painted(palette.header, "+++ " + name, palette);
    long delta = 0; // new lines minus old ones before the hunk
    for (std::size_t b = 0; b < blocks.size();) {
        // Blocks whose contexts touch share a hunk.
        std::size_t e = b;
        while (e + 1 < blocks.size() && blocks[e + 1].first <= blocks[e].end + 2 * kContext)
            ++e;
        std::size_t first = blocks[b].first >= kContext ? blocks[b].first - kContext : 0;
        std::size_t end = std::min(old_lines.size(), blocks[e].end + kContext);
        std::string body;
        std::size_t old_count = 0, new_count = 0;
        std::size_t line = first;
        for (std::size_t k = b; k <= e; ++k) {
            for (; line < blocks[k].first; ++line, ++old_count, ++new_count)
                emit(body, ' ', old_lines[line], palette);
            // Blocks with no context between them are one change, shown as
            // git shows it: all its old lines, then all its new ones.
            std::size_t last = k;
            while (last < e && blocks[last + 1].first == blocks[last].end)
                ++last;
            for (; line < blocks[last].end; ++line, ++old_count)
                emit(body, '-', old_lines[line], palette);
            for (; k <= last; ++k)
                for (const std::string& r : blocks[k].replacement) {
                    emit(body, '+', r, palette);
                    ++new_count;
                }
            k = last;
        }
        for (; line < end; ++line, ++old_count, ++new_count)
            emit(body, ' ', old_lines[line], palette);
        out += painted(palette.hunk,
                       "@@ -" + range(first + 1, old_count) + " +" +
                           range(std::size_t(long(first + 1) + delta), new_count) + " @@",
                       palette) +
               body;
        delta += long(new_count) - long(old_count);
        b = e + 1;
    }
    return out;
}

} // namespace corvane::cli::patch
