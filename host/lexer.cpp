/*
 * Turns Rust source text into token trees held in an arena or, given no arena, only checks that
 * the text lexes. `run` vets the text, then `tokens` picks a scanner by the byte at `i_`; the
 * scanner pushes its nodes to `pending_` and moves `i_` on, or records an error and returns false.
 * An opening delimiter notes in `frames_` where its children will start in `pending_`, and the
 * closing one replaces them with one group node. With words in `fold_unless`, groups are first
 * skimmed: read and counted, but not built. They become folded nodes, which `inside` can lex
 * later, unless such a word turns up and sends `i_` back to the group's start.
 */
#include "lexer.hpp"

#include "escape.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace corvane::host {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A stray character for a message: as itself when it can be seen, as an
// escape when it is a control or a space of some kind.
std::string shown_char(std::string_view s, std::size_t at) {
    Decoded d = decode_utf8(s, at);
    char32_t cp = d.cp;
    bool invisible = cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200F) ||
                     (cp >= 0x2028 && cp <= 0x202F) || (cp >= 0x205F && cp <= 0x206F) || cp == 0x3000 || cp == 0xFEFF;
    if (!invisible) return std::string(s.substr(at, d.len));
    std::string out;
    append_unicode_escape(cp, out);
    return out;
}

class Lexer {
public:
    // Without an arena, the text is only read: no token is kept.
    Lexer(Arena* arena, std::string_view source, const LexOptions& options)
        : arena_(arena), options_(options), s_(source) {
        // The word `macro` sets bit 5 in the entry for `m`. Lengths from 63 up share the last bit,
        // which keeps the shift below the width of 64. An empty word has no first byte to file it
        // under.
        for (const std::string& w : options_.fold_unless)
            if (!w.empty())
                fold_lengths_[static_cast<unsigned char>(w[0])] |= std::uint64_t{1}
                                                                   << std::min<std::size_t>(w.size(), 63);
    }

    Lexed run();
    // The trees inside the group that `group` spans in a source this arena
    // lexed before.
    std::vector<NodeId> inside(const SpanRange& group);

private:
    // Every scanner returns false after recording the error.
    bool fail(std::string message, std::size_t at);
    bool fail(std::string message, std::size_t at, std::size_t end);

    // Reading past the end gives a NUL, so lookahead needs no bounds checks. A real NUL in the
    // text looks the same, so a loop that must stop at the end has to compare with the size as
    // well.
    char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
    bool since_2021() const { return options_.edition >= Edition::E2021; }
    bool ident_start_at(std::size_t i) const;
    std::size_t ident_end(std::size_t i) const;  // past the identifier characters from i
    std::size_t suffix_end(std::size_t i) const; // past a literal suffix at i, if any
    // Whether tokens are made: not in a scan, nor in a group being skimmed.
    bool building() const { return arena_ && skim_root_ == 0; }
    // The casts lose nothing, because `run` refuses texts whose offsets would not fit in 32 bits.
    // Zero stands for no span when no tokens are made, just as it stands for no node in the
    // helpers below.
    cv_span span(std::size_t lo, std::size_t hi) {
        if (!building()) return 0;
        return arena_->new_span(source_, static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi));
    }
    NodeId node_ident(std::string_view text, bool raw, cv_span sp) {
        return building() ? arena_->node_ident(text, raw, sp) : 0;
    }
    NodeId node_punct(char ch, cv_spacing spacing, cv_span sp) {
        return building() ? arena_->node_punct(ch, spacing, sp) : 0;
    }
    NodeId node_literal(std::string_view text, cv_span sp) { return building() ? arena_->node_literal(text, sp) : 0; }
    NodeId node_group(cv_kind kind, std::span<const NodeId> children, cv_span sp) {
        return building() ? arena_->node_group(kind, children, sp) : 0;
    }

    // Lexes up to `end`; false after an error.
    bool tokens(std::size_t end);
    bool token();
    bool open(cv_kind kind, std::size_t len);
    bool close(cv_kind kind, std::size_t len);
    bool punct();
    bool ident(std::size_t lo, std::size_t start);
    bool raw_ident(std::size_t lo);
    bool line_comment();
    bool block_comment();
    bool doc(std::size_t lo, std::size_t hi, std::string_view text, bool inner);
    bool quoted(std::size_t lo, std::size_t quote, QuoteKind kind);
    bool raw_quoted(std::size_t lo, std::size_t r, QuoteKind kind);
    bool char_or_lifetime();
    bool single_quoted(std::size_t lo, std::size_t quote, QuoteKind kind);
    bool number();
    // A scan keeps nothing; a skimmed group counts its trees.
    void push(NodeId node) {
        // While a group is skimmed the nodes pushed are zeros. They are pushed all the same, since
        // `close` gets the number of trees from the growth of `pending_`.
        if (arena_) pending_.push_back(node);
    }

    struct Frame {
        cv_kind kind;
        std::size_t open;
        std::size_t start; // first child in pending_
        bool kept = false; // holds a word that keeps it whole
    };
    bool folding() const { return arena_ && !options_.fold_unless.empty(); }
    // Called with `i_` past the word. A word that keeps its groups whole,
    // in a group being skimmed, has the outermost one lexed again, whole.
    void note_word(std::string_view word) {
        // A word outside all groups has nothing to keep whole, and in a group already marked there
        // is nothing left to find out. The word must not be empty, as its first byte is read next.
        if (!folding() || frames_.empty() || frames_.back().kept) return;
        // Most identifiers are ruled out by their first byte and length alone.
        if (!(fold_lengths_[static_cast<unsigned char>(word[0])] >> std::min<std::size_t>(word.size(), 63) & 1)) return;
        bool keeps = false;
        for (const std::string& w : options_.fold_unless)
            keeps = keeps || w == word;
        if (!keeps) return;
        // When tokens are being built, an unmarked innermost group can only be an invisible one:
        // `open` marks or starts to skim the other kinds. Its tokens exist already, so the mark is
        // enough and nothing is read again.
        if (skim_root_ == 0) {
            frames_.back().kept = true;
            return;
        }
        // Every group open around the word is kept whole: lexed again once,
        // however deep it stands.
        kept_opens_.clear();
        next_kept_ = 0;
        // Outer groups come first, so the offsets rise and one cursor, `next_kept_`, can follow
        // them on the second reading. In `{ a ( w ) }` with `w` a keeping word, the list becomes
        // 0, 4.
        for (std::size_t k = skim_root_ - 1; k < frames_.size(); ++k)
            kept_opens_.push_back(frames_[k].open);
        // Copied, because the resize below destroys the frame it comes from. Dropping the frames
        // and the zeros pushed since that group opened restores the state from before its
        // delimiter, and `open` then runs on it again.
        const Frame root = frames_[skim_root_ - 1];
        frames_.resize(skim_root_ - 1);
        pending_.resize(root.start);
        skim_root_ = 0;
        i_ = root.open;
    }

    Arena* arena_;
    // A reference, so the options must outlive the lexer.
    const LexOptions& options_;
    // For each first byte, bit n: a word of `fold_unless` so begins and is n
    // bytes long (63: as long or longer).
    std::array<std::uint64_t, 256> fold_lengths_{};
    std::string_view s_;
    std::uint32_t source_ = 0;
    std::size_t i_ = 0;
    // One stack shared by all open groups: the children of the innermost one are the tail from its
    // frame's `start`, and those of the outer ones lie below.
    std::vector<NodeId> pending_;
    std::vector<Frame> frames_;
    // Folding: a group is skimmed, its tokens read and not made, until it
    // closes (folded) or a word that keeps it whole turns up (lexed again
    // from its start). The outermost group skimmed (its frame's index + 1;
    // 0 when building), and the starts of the groups lexed again, in order.
    std::size_t skim_root_ = 0;
    std::vector<std::size_t> kept_opens_;
    std::size_t next_kept_ = 0;
    std::optional<LexError> error_;
};

// Stretches the error over the whole character at `at`: a two-byte character at 10 gives 10 to 12.
// At the end of the text there is nothing to cover, and the range is empty.
bool Lexer::fail(std::string message, std::size_t at) {
    std::size_t end = std::min(s_.size(), at + std::max<std::size_t>(1, decode_utf8(s_, at).len));
    return fail(std::move(message), at, std::max(end, at));
}

// Keeps the first error and ignores later ones. The result is false each time, so that a scanner
// can return the call itself.
bool Lexer::fail(std::string message, std::size_t at, std::size_t end) {
    if (!error_) error_ = LexError{std::move(message), at, end, position_at(s_, at)};
    return false;
}

bool Lexer::ident_start_at(std::size_t i) const {
    if (i >= s_.size()) return false;
    unsigned char c = static_cast<unsigned char>(s_[i]);
    if (c < 0x80) return is_ascii_class(c, kIdentStart);
    return is_ident_start(decode_utf8(s_, i).cp);
}

// Does not check that the first character may start an identifier; callers do that where it
// matters. When nothing fits, `i` comes back unchanged.
std::size_t Lexer::ident_end(std::size_t i) const {
    const std::size_t n = s_.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s_[i]);
        if (c < 0x80) {
            if (!(kAsciiClasses[c] & kIdentContinue)) break;
            ++i;
            continue;
        }
        Decoded d = decode_utf8(s_, i);
        if (!is_ident_continue(d.cp)) break;
        i += d.len;
    }
    return i;
}

// Any identifier that touches the literal counts as its suffix, whether or not it names a type:
// `"a"xyz` is one token.
std::size_t Lexer::suffix_end(std::size_t i) const { return ident_start_at(i) ? ident_end(i) : i; }

Lexed Lexer::run() {
    // Comes before any span is made, since spans hold 32-bit offsets and the end offset can equal
    // the size.
    if (s_.size() >= std::numeric_limits<std::uint32_t>::max()) {
        fail("source text too large", 0);
        error_->kind = LexError::Kind::TooLarge;
        return {0, error_};
    }
    // The scanners advance by the decoded length and do not look for broken sequences themselves,
    // so the whole text is checked before the first token.
    if (std::size_t bad = find_invalid_utf8(s_); bad != std::string_view::npos) {
        fail("invalid UTF-8", bad);
        error_->kind = LexError::Kind::NotUtf8;
        return {0, error_};
    }
    if (arena_) {
        source_ = options_.borrow_source ? arena_->add_source_view(s_) : arena_->add_source(s_);
        s_ = arena_->source_text(source_); // spans and texts point into the arena's copy
        if (folding()) {
            // The callback captures a copy, because `options_` refers to the caller's object,
            // which need not live as long as the arena. Each call lexes with a new `Lexer` under
            // the same options, so groups nested in the opened one are folded in their turn.
            LexOptions options = options_;
            arena_->set_folding(
                source_,
                [options](Arena& arena, const SpanRange& group) {
                    return Lexer(&arena, arena.source_text(group.source), options).inside(group);
                },
                options_.fold_unless);
        }
    }
    // Skips a byte order mark. Offsets still count it, so the first token of such a text starts at
    // 3 or later.
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;
    if (!tokens(s_.size())) return {0, error_};
    // The innermost open group is the one reported: for `( [` the error points at the bracket.
    if (!frames_.empty()) {
        fail("this file contains an unclosed delimiter", frames_.back().open);
        return {0, error_};
    }
    if (!arena_) return {0, std::nullopt};
    return {arena_->stream_from(pending_), std::nullopt};
}

// `s_` is the whole source, not just the group, so the spans get the same offsets as in a full
// lexing. A group at 10 to 15 is read from 11 up to 14. On an error or an unclosed inner group the
// result is empty.
std::vector<NodeId> Lexer::inside(const SpanRange& group) {
    source_ = group.source;
    // Past the opening delimiter, up to the closing one (one byte each:
    // invisible groups are never folded).
    i_ = group.begin + 1;
    if (!tokens(group.end - 1) || !frames_.empty()) return {};
    return std::move(pending_);
}

// `end` is tested only between tokens. Scanners look ahead in the full text, so the last token in
// a group is judged by the bytes that really follow it.
bool Lexer::tokens(std::size_t end) {
    while (i_ < end) {
        // Blanks, words and punctuation that starts nothing longer are most
        // of a file, and are told apart here by one look at a table; the
        // rest goes through `token`.
        const unsigned char u = static_cast<unsigned char>(s_[i_]);
        const std::uint8_t classes = kAsciiClasses[u];
        if (classes & kSpace) {
            do
                ++i_;
            while (i_ < end && is_ascii_class(static_cast<unsigned char>(s_[i_]), kSpace));
            continue;
        }
        // The bytes held back may begin something longer: `r`, `b` and `c` a prefixed literal, a
        // slash a comment, a single quote a lifetime or character. Taking them on the short path
        // would split those.
        const bool ok = (classes & kIdentStart) && u != 'r' && u != 'b' && u != 'c' ? ident(i_, i_)
                        : (classes & kPunct) && u != '/' && u != '\''               ? punct()
                        : is_digit(static_cast<char>(u))                            ? number()
                                                                                    : token();
        if (!ok) return false;
    }
    return true;
}

bool Lexer::token() {
    const std::size_t lo = i_;
    const char c = s_[lo];
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
        // A run of blanks at once: indentation is most of them.
        do
            ++i_;
        while (i_ < s_.size() && is_ascii_class(static_cast<unsigned char>(s_[i_]), kSpace));
        return true;
    case '(': return open(CV_GROUP_PAREN, 1);
    case '[': return open(CV_GROUP_BRACKET, 1);
    case '{': return open(CV_GROUP_BRACE, 1);
    case ')': return close(CV_GROUP_PAREN, 1);
    case ']': return close(CV_GROUP_BRACKET, 1);
    case '}': return close(CV_GROUP_BRACE, 1);
    case '"': return quoted(lo, lo, QuoteKind::Str);
    case '\'': return char_or_lifetime();
    case '/':
        if (at(lo + 1) == '/') return line_comment();
        if (at(lo + 1) == '*') return block_comment();
        return punct();
    case 'r':
        // Tested before the raw string, as both begin with `r#`: in `r#abc` an identifier start
        // follows the hash, in `r#"abc"#` a quote or another hash does.
        if (at(lo + 1) == '#' && ident_start_at(lo + 2)) return raw_ident(lo);
        if (at(lo + 1) == '#' || at(lo + 1) == '"') return raw_quoted(lo, lo, QuoteKind::Str);
        return ident(lo, lo);
    case 'b':
    case 'c': {
        const bool b = c == 'b';
        // Before the 2021 edition `c` is no prefix, so `c"a"` gives the identifier `c` and then a
        // plain string.
        if (!b && !since_2021()) return ident(lo, lo);
        if (b && at(lo + 1) == '\'') return single_quoted(lo, lo + 1, QuoteKind::Byte);
        if (at(lo + 1) == '"') return quoted(lo, lo + 1, b ? QuoteKind::ByteStr : QuoteKind::CStr);
        if (at(lo + 1) == 'r' && (at(lo + 2) == '"' || at(lo + 2) == '#'))
            return raw_quoted(lo, lo + 1, b ? QuoteKind::ByteStr : QuoteKind::CStr);
        return ident(lo, lo);
    }
    default: break;
    }
    if (is_digit(c)) return number();
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80) {
        if (kAsciiClasses[u] & kPunct) return punct();
        if (kAsciiClasses[u] & kIdentStart) return ident(lo, lo);
    } else {
        Decoded d = decode_utf8(s_, lo);
        if (is_whitespace(d.cp)) {
            i_ += d.len;
            return true;
        }
        // Only with `invisible_groups` do these two characters act as delimiters; otherwise they
        // end in the error below. They take more than one byte, hence the length passed on.
        if (options_.invisible_groups && d.cp == U'\u00AB') return open(CV_GROUP_NONE, d.len);
        if (options_.invisible_groups && d.cp == U'\u00BB') return close(CV_GROUP_NONE, d.len);
        if (is_ident_start(d.cp)) return ident(lo, lo);
    }
    return fail("unknown start of token: " + shown_char(s_, lo), lo);
}

bool Lexer::open(cv_kind kind, std::size_t len) {
    // Tested before the push, so with a limit of 2 the third nested group fails. Skimmed groups
    // have frames too and count towards the limit.
    if (frames_.size() >= options_.max_depth)
        return fail("delimiters nested more than " + std::to_string(options_.max_depth) + " levels deep", i_);
    frames_.push_back({kind, i_, pending_.size()});
    // Inside a skimmed group `building` is false, so a nested group merely gets its frame.
    // Otherwise a group is skimmed unless it is the next one in the list of those to be lexed
    // again.
    if (folding() && building() && kind != CV_GROUP_NONE) {
        if (next_kept_ < kept_opens_.size() && kept_opens_[next_kept_] == i_) {
            ++next_kept_;
            frames_.back().kept = true;
        } else {
            // The frame is already pushed, so this is its index plus one, and the first frame
            // gives 1 rather than the 0 that means building.
            skim_root_ = frames_.size();
        }
    }
    i_ += len;
    return true;
}

bool Lexer::close(cv_kind kind, std::size_t len) {
    std::string shown(s_.substr(i_, len));
    if (frames_.empty()) return fail("unexpected closing delimiter: `" + shown + "`", i_);
    Frame f = frames_.back();
    if (f.kind != kind) return fail("mismatched closing delimiter: `" + shown + "`", i_);
    frames_.pop_back();
    // Counts direct children only, since a nested group has already shrunk to one entry: `(a (b c)
    // d)` has 3.
    const std::size_t count = pending_.size() - f.start;
    if (skim_root_ != 0) {
        pending_.resize(f.start);
        // The frame has been popped, so this holds exactly when the group closing now is the one
        // where skimming began.
        if (frames_.size() + 1 == skim_root_) {
            // Nothing in it keeps it whole.
            skim_root_ = 0;
            // `skim_root_` has to be cleared first, or `span` would still return 0.
            cv_span whole = span(f.open, i_ + len);
            // An empty group has nothing to lex later, so it is made as an ordinary group at once.
            push(count ? arena_->node_folded(kind, static_cast<std::uint32_t>(count), whole)
                       : arena_->node_group(kind, {}, whole));
        } else {
            push(0);
        }
        i_ += len;
        return true;
    }
    // Hands the mark outwards, so that later words in the enclosing group need no lookup.
    if (f.kept && !frames_.empty()) frames_.back().kept = true;
    // This is a view into `pending_`, so the group node has to be made before the vector is cut
    // back.
    std::span<const NodeId> children(pending_.data() + f.start, count);
    NodeId group = node_group(kind, children, span(f.open, i_ + len));
    pending_.resize(f.start);
    push(group);
    i_ += len;
    return true;
}

// Makes one token for each character, and the spacing tells whether the next one touches it: `<<=`
// gives joint, joint, alone. A skimmed or scanned character needs no spacing, so the lookahead is
// skipped.
bool Lexer::punct() {
    const std::size_t lo = i_;
    if (!building()) {
        push(0);
        i_ = lo + 1;
        return true;
    }
    const char next = at(lo + 1);
    // Joint only before another punctuation token: a quote starts a lifetime
    // or a character literal, and a slash may start a comment.
    bool joint = is_punct_char(static_cast<unsigned char>(next)) && next != '\'' &&
                 !(next == '/' && (at(lo + 2) == '/' || at(lo + 2) == '*'));
    push(node_punct(s_[lo], joint ? CV_JOINT : CV_ALONE, span(lo, lo + 1)));
    i_ = lo + 1;
    return true;
}

bool Lexer::ident(std::size_t lo, std::size_t start) {
    // ASCII here, the rest (rare) by ident_end.
    std::size_t hi = start;
    while (hi < s_.size() && (kAsciiClasses[static_cast<unsigned char>(s_[hi])] & kIdentContinue))
        ++hi;
    if (hi < s_.size() && static_cast<unsigned char>(s_[hi]) >= 0x80) hi = ident_end(hi);
    char next = at(hi);
    // From 2021 on, a word that touches a quote or `#` is a reserved prefix, so `foo"x"` is an
    // error instead of two tokens. The valid prefixes were taken out by `token` before it got
    // here.
    if (since_2021() && (next == '"' || next == '\'' || next == '#'))
        return fail("prefix `" + std::string(s_.substr(lo, hi - lo)) + "` is unknown", lo, hi);
    push(node_ident(s_.substr(lo, hi - lo), false, span(lo, hi)));
    i_ = hi;
    // Must come last: it may cut `pending_` back and move `i_` to an earlier group, and setting
    // `i_` afterwards would undo that.
    note_word(s_.substr(lo, hi - lo));
    return true;
}

bool Lexer::raw_ident(std::size_t lo) {
    std::size_t hi = ident_end(lo + 2);
    std::string_view text = s_.substr(lo + 2, hi - lo - 2);
    if (text == "_" || text == "crate" || text == "self" || text == "super" || text == "Self")
        return fail("`" + std::string(text) + "` cannot be a raw identifier", lo);
    push(node_ident(text, true, span(lo, hi)));
    i_ = hi;
    // Gets the name without `r#`, so a raw spelling of a listed word keeps its groups whole too.
    note_word(text);
    return true;
}

bool Lexer::line_comment() {
    const std::size_t lo = i_;
    std::size_t eol = s_.find('\n', lo);
    if (eol == std::string_view::npos) eol = s_.size();
    i_ = eol;
    const char third = at(lo + 2);
    // Three slashes make a doc comment but four make a plain one. Plain comments leave no token.
    const bool outer = third == '/' && at(lo + 3) != '/';
    const bool inner = third == '!';
    if (!outer && !inner) return true;
    // The comment ends before a CRLF's `\r`, which belongs to the line break.
    std::size_t end = eol > lo + 3 && s_[eol - 1] == '\r' ? eol - 1 : eol;
    return doc(lo, end, s_.substr(lo + 3, end - lo - 3), inner);
}

bool Lexer::block_comment() {
    const std::size_t lo = i_;
    std::size_t depth = 1;
    std::size_t j = lo + 2;
    while (j < s_.size()) {
        if (s_[j] == '/' && at(j + 1) == '*') {
            ++depth;
            j += 2;
        } else if (s_[j] == '*' && at(j + 1) == '/') {
            j += 2;
            if (--depth == 0) break;
        } else {
            ++j;
        }
    }
    const char third = at(lo + 2);
    const bool outer = third == '*' && at(lo + 3) != '*' && at(lo + 3) != '/';
    const bool inner = third == '!';
    if (depth != 0) return fail(outer || inner ? "unterminated block doc-comment" : "unterminated block comment", lo);
    i_ = j;
    if (!outer && !inner) return true;
    return doc(lo, j, s_.substr(lo + 3, j - 2 - (lo + 3)), inner);
}

// Turns the comment into the attribute `#[doc = "…"]`, or `#![doc = "…"]` for an inner one, every
// token carrying the span of the whole comment. That adds two or three trees to the enclosing
// group, and skimming pushes as many zeros, so the counts agree.
bool Lexer::doc(std::size_t lo, std::size_t hi, std::string_view text, bool inner) {
    cv_span sp = span(lo, hi);
    std::string_view stored;
    if (building()) {
        std::string literal = "\"";
        escape_debug(text, true, literal);
        literal += '"';
        // The literal is a local string, so its text moves to the arena, where the node can go on
        // using it.
        stored = arena_->store(literal);
    }
    NodeId body[] = {
        node_ident("doc", false, sp),
        node_punct('=', CV_ALONE, sp),
        node_literal(stored, sp),
    };
    push(node_punct('#', CV_ALONE, sp));
    if (inner) push(node_punct('!', CV_ALONE, sp));
    push(node_group(CV_GROUP_BRACKET, body, sp));
    return true;
}

bool Lexer::quoted(std::size_t lo, std::size_t quote, QuoteKind kind) {
    std::size_t j = quote + 1;
    // A backslash takes the next byte with it, so `\"` does not close the string but `\\"` does. A
    // backslash at the very end carries `j` one past the size, hence the `>=` below.
    while (j < s_.size() && s_[j] != '"')
        j += s_[j] == '\\' ? 2 : 1;
    if (j >= s_.size())
        return fail(kind == QuoteKind::Str       ? "unterminated double quote string"
                    : kind == QuoteKind::ByteStr ? "unterminated double quote byte string"
                                                 : "unterminated C string",
                    lo);
    std::string_view body = s_.substr(quote + 1, j - quote - 1);
    // The offset counts from the body, so it is moved to the text: offset 2 in a `b"…"` that
    // starts at 10 is reported at 11 + 1 + 2 = 14.
    if (auto e = unescape(body, kind, nullptr)) return fail(e->message, quote + 1 + e->offset);
    std::size_t hi = suffix_end(j + 1);
    push(node_literal(s_.substr(lo, hi - lo), span(lo, hi)));
    i_ = hi;
    return true;
}

bool Lexer::raw_quoted(std::size_t lo, std::size_t r, QuoteKind kind) {
    std::size_t j = r + 1;
    while (j < s_.size() && s_[j] == '#')
        ++j;
    const std::size_t hashes = j - r - 1;
    if (at(j) != '"') {
        if (j >= s_.size()) return fail("unterminated raw string", lo);
        return fail("found invalid character; only `#` is allowed in raw string delimitation", j);
    }
    if (hashes > 255)
        return fail("too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols, but found " +
                        std::to_string(hashes),
                    lo);
    const std::size_t body_lo = j + 1;
    std::size_t k = body_lo;
    // A quote closes the string only if enough hashes follow. In `r##"a"#b"##` the second quote
    // has one of two, so the search goes on behind it. Counting stops at `hashes`, which leaves
    // any extra `#` outside the literal.
    for (;; ++k) {
        k = s_.find('"', k);
        if (k == std::string_view::npos) return fail("unterminated raw string", lo);
        std::size_t h = 0;
        while (h < hashes && at(k + 1 + h) == '#')
            ++h;
        if (h == hashes) break;
    }
    std::string_view body = s_.substr(body_lo, k - body_lo);
    for (std::size_t b = 0; b < body.size(); ++b) {
        unsigned char c = static_cast<unsigned char>(body[b]);
        // A CR is accepted only as part of CRLF; one that ends the body is bare too, whatever
        // follows the closing quote.
        if (c == '\r' && (b + 1 >= body.size() || body[b + 1] != '\n'))
            return fail("bare CR not allowed in raw string", body_lo + b);
        if (kind == QuoteKind::ByteStr && c >= 0x80)
            return fail("non-ASCII character in raw byte string literal", body_lo + b);
        if (kind == QuoteKind::CStr && c == 0)
            return fail("null characters in C string literals are not supported", body_lo + b);
    }
    std::size_t hi = suffix_end(k + 1 + hashes);
    push(node_literal(s_.substr(lo, hi - lo), span(lo, hi)));
    i_ = hi;
    return true;
}

bool Lexer::char_or_lifetime() {
    const std::size_t lo = i_;
    Decoded first = decode_utf8(s_, lo + 1);
    if (first.len == 0) return fail("unterminated character literal", lo);
    const bool quote_follows = at(lo + 1 + first.len) == '\'';
    // The character after the first one decides: `'a'` is a literal, `'a` a lifetime. Digits are
    // let through here only to get the clearer error below for `'1a`.
    const bool can_be_lifetime = !quote_follows && (is_ident_start(first.cp) || (first.cp >= '0' && first.cp <= '9'));
    if (!can_be_lifetime) return single_quoted(lo, lo, QuoteKind::Char);
    std::size_t name = lo + 1;
    bool raw = false;
    if (since_2021() && first.cp == 'r' && at(lo + 2) == '#' && ident_start_at(lo + 3)) {
        raw = true;
        name = lo + 3;
    }
    std::size_t hi = ident_end(name);
    // Catches `'ab'`, which looked like a lifetime until its closing quote.
    if (at(hi) == '\'') return fail("character literal may only contain one codepoint", lo);
    if (is_digit(s_[lo + 1])) return fail("lifetimes cannot start with a number", lo);
    // A lifetime is two trees, a joint quote and an identifier. For a raw one the identifier drops
    // `r#` from its text but keeps it in its span.
    push(node_punct('\'', CV_JOINT, span(lo, lo + 1)));
    push(node_ident(s_.substr(name, hi - name), raw, span(lo + 1, hi)));
    i_ = hi;
    return true;
}

bool Lexer::single_quoted(std::size_t lo, std::size_t quote, QuoteKind kind) {
    const std::size_t b = quote + 1;
    Decoded first = decode_utf8(s_, b);
    std::size_t end; // the closing quote
    // Looks for the quote right after one character first, so `'/'` is not stopped by the slash
    // rule below, and `'''` ends at its third quote instead of its second.
    if (first.len != 0 && s_[b] != '\\' && at(b + first.len) == '\'') {
        end = b + first.len;
    } else {
        std::size_t k = b;
        for (;;) {
            char c = at(k);
            // Gives up at a slash or a line break, so a stray quote does not swallow the text up
            // to some far-off quote. The size test is needed because `at` returns NUL past the
            // end.
            if (k >= s_.size() || c == '/' || (c == '\n' && at(k + 1) != '\''))
                return fail(kind == QuoteKind::Byte ? "unterminated byte constant" : "unterminated character literal",
                            lo);
            if (c == '\'') break;
            k += c == '\\' ? 2 : 1;
        }
        end = k;
    }
    std::string value;
    if (auto e = unescape(s_.substr(b, end - b), kind, &value)) return fail(e->message, b + e->offset);
    std::size_t units = 0;
    // Counts every byte for a byte literal, but for a character skips UTF-8 continuation bytes:
    // `é` is two bytes and one unit.
    for (char c : value)
        units += kind == QuoteKind::Byte || (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (units == 0) return fail(kind == QuoteKind::Byte ? "empty byte literal" : "empty character literal", lo);
    if (units > 1)
        return fail(kind == QuoteKind::Byte ? "byte literal may only contain one byte"
                                            : "character literal may only contain one codepoint",
                    lo);
    std::size_t hi = suffix_end(end + 1);
    push(node_literal(s_.substr(lo, hi - lo), span(lo, hi)));
    i_ = hi;
    return true;
}

bool Lexer::number() {
    const std::size_t lo = i_;
    std::size_t j = lo + 1;
    int base = 10;
    bool empty_int = false;
    // Returns whether a real digit was seen, so `0x__` counts as empty. Decimal digits are taken
    // in every base, which lets `0b12` fail at its 2 below instead of splitting into two tokens.
    auto eat_digits = [&](bool hex) {
        bool any = false;
        while (j < s_.size()) {
            char c = s_[j];
            if (c == '_') {
                ++j;
            } else if (is_digit(c) || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))) {
                any = true;
                ++j;
            } else {
                break;
            }
        }
        return any;
    };
    if (s_[lo] == '0') {
        char c = at(j);
        if (c == 'b' || c == 'o' || c == 'x') {
            base = c == 'b' ? 2 : c == 'o' ? 8 : 16;
            ++j;
            empty_int = !eat_digits(base == 16);
        } else {
            eat_digits(false);
        }
    } else {
        eat_digits(false);
    }
    const std::size_t int_end = j;
    bool is_float = false;
    bool empty_exponent = false;
    auto eat_exponent = [&] {
        ++j; // the `e`
        if (at(j) == '+' || at(j) == '-') ++j;
        empty_exponent = !eat_digits(false);
    };
    if (!empty_int) {
        // `1..2` and `1.foo()` keep the integer whole and leave the dot alone.
        if (at(j) == '.' && at(j + 1) != '.' && !ident_start_at(j + 1)) {
            is_float = true;
            ++j;
            // `1.` alone is a float. No exponent can follow the bare dot, because `1.e5` was ruled
            // out above: `e` starts an identifier.
            if (is_digit(at(j))) {
                eat_digits(false);
                if (at(j) == 'e' || at(j) == 'E') eat_exponent();
            }
        } else if (base != 16 && (at(j) == 'e' || at(j) == 'E')) {
            is_float = true;
            eat_exponent();
        }
    }
    if (empty_int) return fail("no valid digits found for number", lo);
    if (base == 2 || base == 8) {
        // Covers the integer part only, after the two prefix bytes: `0b102` at offset 0 fails at
        // 4.
        for (std::size_t k = lo + 2; k < int_end; ++k)
            if (s_[k] != '_' && s_[k] - '0' >= base)
                return fail("invalid digit for a base " + std::to_string(base) + " literal", k);
    }
    if (is_float && base != 10)
        return fail(base == 2   ? "binary float literal is not supported"
                    : base == 8 ? "octal float literal is not supported"
                                : "hexadecimal float literal is not supported",
                    lo);
    if (empty_exponent) return fail("expected at least one digit in exponent", lo);
    // In `0xffu8` the suffix is `u8`, but `0x1f32` has none, since `f32` was read as hex digits.
    std::size_t hi = suffix_end(j);
    push(node_literal(s_.substr(lo, hi - lo), span(lo, hi)));
    i_ = hi;
    return true;
}

} // namespace

Lexed lex(Arena& arena, std::string_view source, const LexOptions& options) {
    return Lexer(&arena, source, options).run();
}

// Goes through the same scanners as `lex`, so edition and depth limit apply alike, but with no
// arena nothing is pushed or folded and only the error is left to return.
Scanned scan(std::string_view source, const LexOptions& options) {
    return {Lexer(nullptr, source, options).run().error};
}

std::optional<Edition> edition_named(std::string_view name) {
    for (const EditionName& e : kEditions)
        if (e.name == name) return e.edition;
    return std::nullopt;
}

} // namespace corvane::host
