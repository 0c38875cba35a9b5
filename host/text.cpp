/*
 * Decodes, checks and classifies UTF-8 text, and turns byte offsets into lines and columns. The
 * validator and the identifier check walk the text with decode_utf8, moving on by the length it
 * returns and taking length 0 as malformed. Character classes come from the ASCII table below 0x80
 * and from range tables above it. Positions are found either by one scan from the start or through
 * a table of line starts, built on first use and then searched.
 */
#include "text.hpp"

#include <algorithm>
#include <cstring>

namespace corvane::host {

// Length 0 is the only sign of failure or end of text: a NUL byte also gives code point 0, but
// with length 1. For the bytes C3 A9, the lead leaves 3, and 3 << 6 | 0x29 gives U+00E9 with
// length 2.
Decoded decode_utf8(std::string_view text, std::size_t at) {
    if (at >= text.size()) return {};
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char b0 = byte(at);
    if (b0 < 0x80) return {b0, 1};
    std::size_t len;
    char32_t cp;
    char32_t min;
    // Leads C0 and C1 are left out because they could only spell values below 0x80, which take one
    // byte.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return {};
    }
    // Catches a sequence cut off by the end of the text before its bytes are read. The subtraction
    // cannot wrap, since `at` is already known to be below the size.
    if (text.size() - at < len) return {};
    for (std::size_t i = 1; i < len; ++i) {
        unsigned char b = byte(at + i);
        if ((b & 0xC0) != 0x80) return {};
        cp = (cp << 6) | (b & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below its minimum of
    // 0x800; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    return {cp, len};
}

std::size_t find_invalid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Source text is mostly ASCII: eight bytes are tested at once.
        std::uint64_t eight;
        if (text.size() - i >= sizeof eight) {
            // memcpy allows a load from any alignment. Byte order does not matter, as the mask
            // tests the top bit of each byte alike.
            std::memcpy(&eight, text.data() + i, sizeof eight);
            if ((eight & 0x8080808080808080u) == 0) {
                i += sizeof eight;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        Decoded d = decode_utf8(text, i);
        if (d.len == 0) return i;
        i += d.len;
    }
    return std::string_view::npos;
}

// Picks the shortest form by size: U+20AC is below 0x10000 and becomes the three bytes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_whitespace(char32_t cp) {
    if (cp < 0x80) return is_ascii_class(cp, kSpace);
    switch (cp) {
    case 0x85:
    case 0x200E:
    case 0x200F:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
    }
}

namespace {

// Both ends are included.
struct Range {
    char32_t lo, hi;
};

// A linear scan, so the tables need not be sorted.
bool in(const Range* ranges, std::size_t n, char32_t cp) {
    for (std::size_t i = 0; i < n; ++i)
        if (cp >= ranges[i].lo && cp <= ranges[i].hi) return true;
    return false;
}

// Marks and joiners: allowed after the first character only.
constexpr Range kContinueOnly[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200C, 0x200D},
    {0x203F, 0x2040}, {0x2054, 0x2054}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0xFE33, 0xFE34}, {0xFE4D, 0xFE4F}, {0xFF10, 0xFF19}, {0xFF3F, 0xFF3F}, {0xE0100, 0xE01EF},
};

// Neither start nor continue: controls, punctuation and symbol blocks,
// private use, specials and noncharacters.
constexpr Range kNever[] = {
    {0x0080, 0x00A9}, {0x00AB, 0x00B4}, {0x00B6, 0x00B9}, {0x00BB, 0x00BF},   {0x00D7, 0x00D7},   {0x00F7, 0x00F7},
    {0x037E, 0x037E}, {0x2000, 0x206F}, {0x20A0, 0x20CF}, {0x2190, 0x2BFF},   {0x2E00, 0x2E7F},   {0x3000, 0x3004},
    {0x3008, 0x3020}, {0x3030, 0x3030}, {0x303D, 0x303F}, {0xD800, 0xF8FF},   {0xFD3E, 0xFD3F},   {0xFDD0, 0xFDEF},
    {0xFE10, 0xFE1F}, {0xFE30, 0xFE4C}, {0xFE50, 0xFE6F}, {0xFEFF, 0xFEFF},   {0xFF00, 0xFF0F},   {0xFF1A, 0xFF20},
    {0xFF3B, 0xFF40}, {0xFF5B, 0xFF65}, {0xFFF0, 0xFFFF}, {0x1F000, 0x1FBFF}, {0xE0000, 0xE007F}, {0xF0000, 0x10FFFF},
};

bool non_ascii_never(char32_t cp) {
    // The mask drops the plane number and the lowest bit, so 0x1FFFE and 0x1FFFF both match.
    if ((cp & 0xFFFE) == 0xFFFE) return true; // U+xFFFE and U+xFFFF of every plane
    return in(kNever, sizeof kNever / sizeof kNever[0], cp);
}

} // namespace

bool is_ident_start(char32_t cp) {
    if (cp < 0x80) return is_ascii_class(cp, kIdentStart);
    if (non_ascii_never(cp)) return false;
    return !in(kContinueOnly, sizeof kContinueOnly / sizeof kContinueOnly[0], cp);
}

bool is_ident_continue(char32_t cp) {
    if (cp < 0x80) return is_ascii_class(cp, kIdentContinue);
    // These five lie inside the 0x2000 to 0x206F range of kNever, so they must be accepted before
    // that table is consulted.
    if (cp == 0x200C || cp == 0x200D || cp == 0x203F || cp == 0x2040 || cp == 0x2054) return true;
    return !non_ascii_never(cp);
}

// Empty or malformed text is refused, and so is `r#fn`, since `#` cannot continue an identifier.
bool is_identifier(std::string_view text) {
    if (text.empty()) return false;
    std::size_t i = 0;
    bool first = true;
    while (i < text.size()) {
        Decoded d = decode_utf8(text, i);
        if (d.len == 0) return false;
        if (first ? !is_ident_start(d.cp) : !is_ident_continue(d.cp)) return false;
        first = false;
        i += d.len;
    }
    return true;
}

// An offset past the end is clamped. Continuation bytes do not advance the column: in `é=x`,
// offset 3 is column 3. A newline still belongs to the line it ends.
Position position_at(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    Position p;
    for (std::size_t i = 0; i < offset; ++i) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b == '\n') {
            ++p.line;
            p.column = 1;
        } else if ((b & 0xC0) != 0x80) {
            ++p.column;
        }
    }
    return p;
}

// Only the view is kept, so the text must outlive the index.
LineIndex::LineIndex(std::string_view text) : text_(text) {}

const std::vector<std::size_t>& LineIndex::starts() const {
    // Concurrent first callers wait until the table is complete; afterwards it is only read.
    // `ab\ncd` gives starts 0 and 3, and empty text still gives 0.
    std::call_once(scanned_, [this] {
        starts_.push_back(0);
        for (std::size_t at = text_.find('\n'); at != std::string_view::npos; at = text_.find('\n', at + 1))
            starts_.push_back(at + 1);
    });
    return starts_;
}

LineIndex::Line LineIndex::line_of(std::size_t offset) const {
    if (offset > text_.size()) offset = text_.size();
    // The last line that starts at or before the offset.
    const std::vector<std::size_t>& starts = this->starts();
    auto next = std::upper_bound(starts.begin(), starts.end(), offset);
    std::size_t index = std::size_t(next - starts.begin()) - 1;
    return Line{std::uint32_t(index + 1), starts[index]};
}

Position LineIndex::position(std::size_t offset) const {
    // Clamped here as well, because line_of clamps only its own copy and the difference below uses
    // this one.
    if (offset > text_.size()) offset = text_.size();
    Line line = line_of(offset);
    Position p = position_at(text_.substr(line.start), offset - line.start);
    p.line = line.number;
    return p;
}

} // namespace corvane::host
