// Token trees built straight through the arena, past the lexer, into every
// macro: trees no Rust source spells (literals with any text, none-delimited
// groups nested at any depth, raw keywords), as the compiler can hand them
// over after macro substitution.
//
// Input: one byte that picks the macro, as in `entries`, then a little
// language in which every byte means something, so that no input is wasted:
//
//   ( [ {          open a parenthesis, bracket or brace group
//   `              open a none-delimited group
//   ) ] }          close the innermost open group, whatever its delimiter
//   letters, _     an identifier: [A-Za-z_][A-Za-z0-9_]*
//   digits         a number literal: digits and letters, then at most one
//                  `.` with digits and letters after it
//   "…"            a string-like literal, quotes included, backslash escapes
//                  the next byte; unterminated at the end of its part
//   =<>!~+-*/%^&|@.,;:#$?'   punctuation, joint when punctuation follows
//   0x00           the end of the arguments; the item follows, and after
//                  another 0x00, the compiler to expand for (the bytes of
//                  fuzz::compiler_from; without them, the compiled-in one)
//   0x01-0x1e, 0xc0-0xff   a literal from a table of awkward numbers and
//                  strings, by the low six bits
//   0x1f           the next identifier is raw
//   0x80-0xbf      an identifier from a table of keywords, by the low five
//                  bits; raw when bit 5 is set
//   anything else  a separator
//
// Groups left open are closed at the end of their part. Every token's span
// is the bytes it was written with, so errors can be placed on the input.
// Trees are made with the arena's node interface, as its lexer makes them:
// a group is one node over its children, however deep.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "invariants.hpp"
#include "version.hpp"

namespace {

using corvane::host::Arena;

const std::string& long_digits() {
    static const std::string digits(300, '9');
    return digits;
}

// The numbers around the compiler's release and patch, where `since` and
// `before` change their answer.
struct Around {
    explicit Around(const corvane::Version& v)
        : numbers{"1." + std::to_string(v.minor), "1." + std::to_string(v.minor + 1),
                  "1." + std::to_string(int(v.minor) - 1),
                  "1." + std::to_string(v.minor) + "." + std::to_string(v.patch),
                  "1." + std::to_string(v.minor) + "." + std::to_string(v.patch + 1)} {}
    std::string numbers[5];
};

// The numbers around the compiler, then numbers beyond every width the
// readers use, at every boundary they check, and strings with quotes,
// backslashes and non-ASCII text.
std::string_view literal_table(std::size_t i, const Around& around) {
    static const std::string table[] = {
        "1.99999999999999999999999999",
        long_digits(),
        "1." + long_digits(),
        "18446744073709551616",
        "18446744073709551615",
        "65535",
        "65536",
        "1.65535",
        "1.65536",
        "1.0",
        "1.34",
        "1.34f32",
        "1.3_4",
        "1.",
        "2999",
        "3000",
        "01",
        "12",
        "13",
        "31",
        "32",
        "\"1.34\"",
        "\"\\\"\\\\ \\u{e9} \xc3\xa9 \xf0\x9f\xa6\x80\"",
        "r#\"\"\"#",
        "b'1'",
        "1e3",
        "0x1_0",
        "\xd9\xa1.\xd9\xa3",
    };
    const std::size_t count = std::size(around.numbers) + std::size(table);
    i %= count;
    return i < std::size(around.numbers) ? around.numbers[i] : table[i - std::size(around.numbers)];
}

std::string_view keyword_table(std::size_t i) {
    static constexpr std::string_view table[] = {
        "stable",   "beta",   "nightly", "since",  "before",   "not",    "any",           "all",
        "fn",       "const",  "async",   "unsafe", "extern",   "pub",    "crate",         "struct",
        "impl",     "Stable", "STABLE",  "x",      "default",  "true",   "compile_error", "allow",
        "cfg_attr", "_",      "self",    "r",      "const_fn", "inline", "Beta",          "__corvane_internal_error",
    };
    return table[i % (sizeof table / sizeof table[0])];
}

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_continue(char c) { return is_ident_start(c) || is_digit(c); }

class Builder {
public:
    Builder(Arena& arena, std::string_view input, std::uint32_t source, const Around& around)
        : a_(arena), s_(input), source_(source), around_(around) {}

    // Reads from `at` up to a 0x00 byte or the end; returns the stream and
    // leaves `at` past the 0x00.
    cv_stream part(std::size_t& at) {
        frames_.clear();
        frames_.push_back({CV_GROUP_NONE, at, {}});
        bool raw = false;
        while (at < s_.size() && s_[at] != '\0') {
            std::size_t lo = at;
            char c = s_[at];
            auto byte = static_cast<unsigned char>(c);
            if (c == '(' || c == '[' || c == '{' || c == '`') {
                cv_kind kind = c == '('   ? CV_GROUP_PAREN
                               : c == '[' ? CV_GROUP_BRACKET
                               : c == '{' ? CV_GROUP_BRACE
                                          : CV_GROUP_NONE;
                frames_.push_back({kind, lo, {}});
                ++at;
            } else if (c == ')' || c == ']' || c == '}') {
                ++at;
                if (frames_.size() > 1) close(at);
            } else if (is_ident_start(c)) {
                while (at < s_.size() && is_ident_continue(s_[at]))
                    ++at;
                push(a_.node_ident(s_.substr(lo, at - lo), raw, span(lo, at)));
                raw = false;
            } else if (is_digit(c)) {
                while (at < s_.size() && is_ident_continue(s_[at]))
                    ++at;
                if (at + 1 < s_.size() && s_[at] == '.' && is_ident_continue(s_[at + 1])) {
                    ++at;
                    while (at < s_.size() && is_ident_continue(s_[at]))
                        ++at;
                }
                push(a_.node_literal(s_.substr(lo, at - lo), span(lo, at)));
            } else if (c == '"') {
                ++at;
                while (at < s_.size() && s_[at] != '"' && s_[at] != '\0')
                    at += s_[at] == '\\' && at + 1 < s_.size() && s_[at + 1] != '\0' ? 2 : 1;
                if (at < s_.size() && s_[at] == '"') ++at;
                push(a_.node_literal(s_.substr(lo, at - lo), span(lo, at)));
            } else if (corvane::host::is_punct_char(byte)) {
                ++at;
                bool joint = at < s_.size() && corvane::host::is_punct_char(static_cast<unsigned char>(s_[at]));
                push(a_.node_punct(c, joint ? CV_JOINT : CV_ALONE, span(lo, at)));
            } else if ((byte >= 0x01 && byte <= 0x1e) || byte >= 0xc0) {
                ++at;
                push(a_.node_literal(literal_table(byte & 0x3f, around_), span(lo, at)));
            } else if (byte == 0x1f) {
                ++at;
                raw = true;
            } else if (byte >= 0x80) {
                ++at;
                std::string_view word = keyword_table(byte & 0x1f);
                // Words that cannot be raw in Rust stay ordinary.
                bool as_raw = (byte & 0x20) && word != "_" && word != "self" && word != "crate";
                push(a_.node_ident(word, as_raw, span(lo, at)));
            } else {
                ++at;
            }
        }
        while (frames_.size() > 1)
            close(at);
        if (at < s_.size()) ++at;
        return a_.stream_from(frames_.back().children);
    }

private:
    struct Frame {
        cv_kind kind;
        std::size_t open;
        std::vector<corvane::host::NodeId> children;
    };

    cv_span span(std::size_t lo, std::size_t hi) {
        return a_.new_span(source_, static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi));
    }
    void push(corvane::host::NodeId node) { frames_.back().children.push_back(node); }
    void close(std::size_t at) {
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        push(a_.node_group(frame.kind, frame.children, span(frame.open, at)));
    }

    Arena& a_;
    std::string_view s_;
    std::uint32_t source_;
    const Around& around_;
    std::vector<Frame> frames_;
};

Arena& arena() {
    static Arena instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    if (size == 0) return 0;
    const Macro& macro = fuzz::macro_for(data[0]);
    std::string_view input(reinterpret_cast<const char*>(data), size);

    Arena& a = arena();
    a.clear();
    std::uint32_t source = a.add_source(input);
    // The compiler's bytes follow the second 0x00, which ends every token.
    std::size_t compiler_at = input.find('\0', 1);
    if (compiler_at != std::string_view::npos) compiler_at = input.find('\0', compiler_at + 1);
    Version compiler =
        fuzz::compiler_from(compiler_at == std::string_view::npos ? std::string_view{} : input.substr(compiler_at + 1));
    Around around(compiler);
    Builder builder(a, a.source_text(source), source, around);
    std::size_t at = 1;
    cv_stream args = builder.part(at);
    std::size_t args_end = at;
    cv_stream item = builder.part(at);
    if (a.failed()) {
        std::fprintf(stderr, "the tree builder misused the arena: %s\n", std::string(a.failure()).c_str());
        std::abort();
    }
    fuzz::Checker(a, {source, 1, static_cast<std::uint32_t>(args_end)}, compiler).check(macro, args, item);
    return 0;
}
