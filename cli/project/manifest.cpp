/*
 * Reads Cargo.toml manifests and answers questions about the package they describe, following a
 * workspace where a value is inherited. A small TOML reader turns the text into a flat list of
 * nodes that refer to one another by index, and `parse` picks from that tree the keys the commands
 * need, refusing those of the wrong kind. `Packages` sits on top: it finds the manifest nearest a
 * file, keeps parsed manifests and failures in a cache, and climbs the folders to the workspace
 * root when a field or dependency says `workspace = true`. Failures travel back as values, worded
 * for the user with the manifest's path.
 */
#include "project/manifest.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <system_error>

#include "project/files.hpp"

namespace corvane::cli::manifest {

namespace fs = std::filesystem;

// Climbs from `dir` towards the file system's root and stops at the first folder holding a
// Cargo.toml. No value means that none was found or that the absolute path could not be made.
std::optional<fs::path> nearest(const fs::path& dir) {
    std::error_code ec;
    // Made absolute first, since the parent of a relative `src` is an empty path and the climb
    // would end there. Normalising removes `..` from the text, because `parent_path` of `a/..` is
    // `a`, a step down instead of up.
    fs::path at = fs::absolute(dir, ec).lexically_normal();
    if (ec) return std::nullopt;
    for (;;) {
        fs::path manifest = at / "Cargo.toml";
        if (fs::exists(manifest, ec)) return manifest;
        // The root folder is its own parent, which ends the climb. A path ending in a separator
        // has the same folder without it as its parent, so that folder is looked at twice before
        // the climb goes on.
        if (at == at.parent_path() || at.empty()) return std::nullopt;
        at = at.parent_path();
    }
}

std::string_view key_of(Field field) { return field == Field::RustVersion ? "rust-version" : "edition"; }

namespace {

// TOML, as much as a manifest's keys need, refused where cargo refuses it:
// every key and its value are read (so that a table header inside a string
// is no header, and a key written twice is seen), into a tree of tables
// whose kept values are strings, booleans and arrays of strings; numbers
// and dates are checked, not kept (an integer too large for 64 bits is not
// refused, as cargo refuses it).
struct Node {
    // `Tables` is an array of tables, which holds its elements and no keys of its own. `Other`
    // stays on numbers and dates, which is how `parse` tells them from the kinds it accepts.
    enum Kind { String, Bool, Array, Table, Tables, Other } kind = Other;
    // How a table came to be, which decides what may add to it later: a
    // header makes its prefixes implicitly, a dotted key its own, and an
    // inline table is closed once written.
    enum Origin { Implicit, Header, Dotted, Inline } origin = Implicit;
    std::string text;                                         // String; "true"/"false" for Bool
    std::vector<std::string> items;                           // Array, of its strings
    bool all_strings = true;                                  // Array
    // Holds indices into the node list and no pointers, because the list grows while it is read
    // and its nodes may move. A map ordered by key also means that later walks see entries in key
    // order, not in the order they were written.
    std::map<std::string, std::size_t, std::less<>> children; // Table
    std::vector<std::size_t> elements;                        // Tables: one table per `[[…]]`
};

// Cargo's parser refuses arrays and inline tables nested deeper.
constexpr int kMaxNesting = 80;

// Makes one pass over the text with a cursor, `i_`, which the reading methods move past what they
// accept. They return false or no value on failure, and may leave the wording to their caller. An
// object serves for one `run`, which moves the nodes out.
class Reader {
public:
    // Node 0 is the root table, so `nodes_` is not empty and `find` can begin at its front.
    explicit Reader(std::string_view s) : s_(s) { nodes_.push_back(table(Node::Header)); }

    // Takes a header or a `key = value` per round, then demands the end of the line. The tree is
    // handed out only when the whole text was accepted, so `parse` does not see half a manifest.
    Expected<std::vector<Node>> run() {
        // Comes before the reading, so the methods below can pass bytes of 0x80 and above through
        // as text without looking at them again.
        if (std::optional<std::size_t> bad = invalid_utf8()) {
            i_ = *bad;
            return error_at("text that is not UTF-8");
        }
        // A byte order mark is no part of the TOML, as cargo reads it.
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;
        // The table that plain keys go into. Keys before the first header belong to the root, and
        // a header replaces the index with that of its own table or new array element.
        std::size_t current = 0;
        // The result of `skip_blank_lines` can be dropped here: after a bad comment the cursor
        // rests on the control character, which cannot begin a key, so the round fails and the
        // fault already kept is the one reported.
        while (skip_blank_lines(), i_ < s_.size()) {
            if (s_[i_] == '[') {
                bool array = at(i_ + 1) == '[';
                i_ += array ? 2 : 1;
                std::vector<std::string> name;
                if (!key(name)) return failed("a table name");
                if (at(i_) != ']' || (array && at(i_ + 1) != ']')) return failed("`]` after a table name");
                std::optional<std::size_t> opened = open(name, array);
                if (!opened) return failure();
                current = *opened;
                i_ += array ? 2 : 1;
            } else {
                std::size_t from = i_;
                std::vector<std::string> name;
                if (!key(name)) return failed("a key");
                skip_spaces();
                if (at(i_) != '=') return failed("`=` after a key");
                ++i_;
                skip_spaces();
                std::optional<std::size_t> v = value(0);
                if (!v) return failed("a value");
                std::size_t after = i_;
                // The cursor goes back to the key while it is assigned, so that a duplicate is
                // reported on the line of the key. After a multi-line array or string, the cursor
                // would otherwise name the line where the value ends.
                i_ = from;
                if (!assign(current, name, *v)) return failure();
                i_ = after;
            }
            skip_spaces();
            if (at(i_) == '#' && !comment()) return failure();
            // Refuses a second entry on the same line, such as `a = "x" b = "y"`. The line break
            // itself stays unread for `skip_blank_lines`, and a carriage return counts as part of
            // one only when a line feed follows.
            if (i_ < s_.size() && s_[i_] != '\n' && !(s_[i_] == '\r' && at(i_ + 1) == '\n'))
                return failed("the end of the line");
        }
        return std::move(nodes_);
    }

private:
    // Looking ahead past the end gives a NUL, which matches none of the characters tested for, so
    // callers need no bounds check. A NUL may also stand in the text itself, which is why the end
    // is tested by comparing `i_` with the size.
    char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
    static Node table(Node::Origin origin) {
        Node n;
        n.kind = Node::Table;
        n.origin = origin;
        return n;
    }

    // The first fault found is the one reported: a reader deep in a string
    // or a nesting knows better what is wrong than the line that asked for
    // a value.
    Failure error_at(std::string_view what) { return error_at(i_, what); }
    Failure error_at(std::size_t where, std::string_view what) {
        if (!fault_) {
            std::size_t line = 1;
            for (std::size_t k = 0; k < where && k < s_.size(); ++k)
                line += s_[k] == '\n';
            fault_ = Failure{"line " + std::to_string(line) + ": " + std::string(what)};
        }
        return *fault_;
    }
    bool fault(std::string_view what) {
        error_at(what);
        return false;
    }
    // What the end of the file leaves open is reported where it opened, the
    // same however the file ends.
    bool unclosed(std::size_t opened, std::string_view what) {
        error_at(opened, what);
        return false;
    }
    // The wording for callers that know what they wanted. It shows only if the reader that failed
    // set no fault of its own, as when `key` finds no part or `value` finds nothing before the
    // line ends.
    Failure failed(std::string_view expected) { return error_at("expected " + std::string(expected)); }
    // To be called only once a fault is set, since it reads the optional unchecked. `open`,
    // `assign` and `comment` set one on each of their failing paths, which lets `run` use it after
    // them.
    Failure failure() { return *fault_; }

    // Where the text stops being UTF-8 as Rust's `str` has it: no overlong
    // form, no surrogate, nothing past U+10FFFF.
    std::optional<std::size_t> invalid_utf8() const {
        for (std::size_t k = 0; k < s_.size();) {
            // Past the end this gives 0, which is no continuation byte, so a sequence cut off by
            // the end of the text is refused by the same range test as a malformed one.
            auto byte = [&](std::size_t n) { return k + n < s_.size() ? static_cast<unsigned char>(s_[k + n]) : 0u; };
            unsigned b = byte(0);
            // The first byte decides the length. A length of 0 marks bytes that cannot begin a
            // character: stray continuation bytes, 0xC0 and 0xC1, which would only make overlong
            // forms, and those from 0xF5 up.
            std::size_t length = b < 0x80                   ? 1
                                 : (b >= 0xC2 && b <= 0xDF) ? 2
                                 : (b >= 0xE0 && b <= 0xEF) ? 3
                                 : (b >= 0xF0 && b <= 0xF4) ? 4
                                                            : 0;
            if (length == 0) return k;
            unsigned low = 0x80, high = 0xBF; // of the second byte
            // Four first bytes narrow the range of the second. The surrogate U+D800 would be ED A0
            // 80, and A0 is above the 9F allowed after ED. The last character, U+10FFFF, is F4 8F
            // BF BF and just fits.
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
            for (std::size_t n = 1; n < length; ++n) {
                unsigned c = byte(n);
                if (c < (n == 1 ? low : 0x80) || c > (n == 1 ? high : 0xBF)) return k;
            }
            k += length;
        }
        return std::nullopt;
    }

    // A character TOML allows in no string and no comment: the controls but
    // the tab. A line break is the caller's to allow.
    static bool is_control(char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7f'; }

    void skip_spaces() {
        while (at(i_) == ' ' || at(i_) == '\t')
            ++i_;
    }
    // Stops in front of the line break and leaves it to the caller, because `run` has still to see
    // that the line ended. A lone carriage return is a control character here and a fault.
    bool comment() {
        for (; i_ < s_.size() && s_[i_] != '\n'; ++i_) {
            if (s_[i_] == '\r' && at(i_ + 1) == '\n') return true;
            if (is_control(s_[i_])) return fault("a control character in a comment");
        }
        return true;
    }
    // Blanks, comments and line breaks, as between the lines of a table
    // and the items of an array.
    bool skip_blank_lines() {
        // Gives false only for a fault in a comment. Reaching the end of the text gives true, so
        // callers inside an array or inline table check for the end themselves.
        for (;;) {
            skip_spaces();
            if (at(i_) == '#' && !comment()) return false;
            if (at(i_) == '\n') {
                ++i_;
            } else if (at(i_) == '\r' && at(i_ + 1) == '\n') {
                i_ += 2;
            } else {
                return true;
            }
        }
    }

    static bool bare(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    }

    // A dotted key, its parts appended to `out`.
    bool key(std::vector<std::string>& out) {
        for (;;) {
            // Blanks are allowed around the dots, so `a . b` gives the parts `a` and `b`. On
            // success the cursor stands past the blanks after the last part, and the caller checks
            // for the `=` or `]` it needs.
            skip_spaces();
            std::string part;
            if (at(i_) == '"' || at(i_) == '\'') {
                if (!string(part)) return false;
            } else {
                std::size_t from = i_;
                while (bare(at(i_)))
                    ++i_;
                // An unquoted part needs at least one character, which refuses `a..b` and `a.`. No
                // fault is set, so the caller says what was expected. A quoted part may be empty.
                if (i_ == from) return false;
                part = std::string(s_.substr(from, i_ - from));
            }
            out.push_back(std::move(part));
            skip_spaces();
            if (at(i_) != '.') return true;
            ++i_;
        }
    }
    // `[name]` or `[[name]]`: the table the lines after it fill.
    std::optional<std::size_t> open(const std::vector<std::string>& name, bool array) {
        // Walks the parts before the last, making missing tables as implicit ones. For `[a.b.c]`
        // this makes `a` and `b` implicitly, and `c` is then made as a header below.
        std::size_t at = 0;
        for (std::size_t n = 0; n + 1 < name.size(); ++n) {
            std::optional<std::size_t> next = child(at, name[n], Node::Implicit);
            if (!next) return std::nullopt;
            at = *next;
            // A header under an array of tables means its latest element. `back` is valid because
            // the array's node gets its first element in the same call that makes it.
            if (nodes_[at].kind == Node::Tables) at = nodes_[at].elements.back();
            if (nodes_[at].kind != Node::Table || nodes_[at].origin == Node::Inline) {
                fault("`" + name[n] + "` is not a table that a header can extend");
                return std::nullopt;
            }
        }
        const std::string& last = name.back();
        auto found = nodes_[at].children.find(last);
        if (found == nodes_[at].children.end()) {
            std::size_t made = nodes_.size();
            nodes_.push_back(array ? Node{} : table(Node::Header));
            if (array) nodes_[made].kind = Node::Tables;
            nodes_[at].children.emplace(last, made);
            // Looked up again because `found` was the end iterator, and adding the node may have
            // moved the table it came from.
            found = nodes_[at].children.find(last);
        } else if (!array && nodes_[found->second].kind == Node::Table &&
                   nodes_[found->second].origin == Node::Implicit) {
            // `[a.b]` followed by `[a]` is allowed once: the table made on the way becomes a
            // header's own, so a second `[a]` ends in the duplicate fault below. A table made by
            // dotted keys is refused there at once.
            nodes_[found->second].origin = Node::Header;
            return found->second;
        } else if (!array || nodes_[found->second].kind != Node::Tables) {
            fault("a duplicate key, `" + last + "`");
            return std::nullopt;
        }
        std::size_t target = found->second;
        if (!array) return target;
        // Each `[[name]]` adds a fresh table, so the same key may be written again under the next
        // one. The index returned is the element's, not the array's.
        std::size_t element = nodes_.size();
        nodes_.push_back(table(Node::Header));
        nodes_[target].elements.push_back(element);
        return element;
    }

    // The table under `name` of table `at`, made when there is none yet.
    std::optional<std::size_t> child(std::size_t at, const std::string& name, Node::Origin origin) {
        // Whatever stands under the name is returned, of whatever kind, and `origin` matters only
        // for a table made here. Callers have to check the kind before they descend.
        auto found = nodes_[at].children.find(name);
        if (found != nodes_[at].children.end()) return found->second;
        std::size_t made = nodes_.size();
        nodes_.push_back(table(origin));
        nodes_[at].children.emplace(name, made);
        return made;
    }

    // `name = value` in table `at`: a dotted key makes or extends the tables
    // on its way, those of dotted keys only.
    bool assign(std::size_t at, const std::vector<std::string>& name, std::size_t value) {
        for (std::size_t n = 0; n + 1 < name.size(); ++n) {
            auto found = nodes_[at].children.find(name[n]);
            bool fresh = found == nodes_[at].children.end();
            // `fresh` has to be worked out before this call, which makes the missing table;
            // afterwards a new table and an old one look the same.
            at = *child(at, name[n], Node::Dotted);
            // Taken only after `child` has run, because adding a node may move the list and leave
            // an earlier reference dangling.
            const Node& t = nodes_[at];
            if (fresh) continue;
            if (t.kind == Node::Table && t.origin == Node::Dotted) continue;
            // A table that a header made, or implied, may not be extended by a dotted key: after
            // `[a.b]`, writing `b.c = 1` under `[a]` is a duplicate. Inline tables and plain
            // values get the other message.
            if (t.kind == Node::Table && t.origin != Node::Inline) return fault("a duplicate key, `" + name[n] + "`");
            return fault("`" + name[n] + "` is a value that a dotted key cannot extend");
        }
        // `emplace` leaves an existing entry as it is and reports it, which is how a key written
        // twice is caught.
        if (!nodes_[at].children.emplace(name.back(), value).second)
            return fault("a duplicate key, `" + name.back() + "`");
        return true;
    }

    // Expects a scalar value, which `hex_escape` has checked. For U+00E9, the bits above the low
    // six are 3 and give 0xC3, and the low six are 0x29 and give 0xA9, so two bytes are appended.
    static void append_utf8(std::string& out, std::uint32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }

    // `\x`, `\u` or `\U` and its digits, at `i_` past the letter: the
    // character as UTF-8, a scalar value of Unicode.
    bool hex_escape(std::string& out, std::size_t digits) {
        std::uint32_t c = 0;
        for (std::size_t n = 0; n < digits; ++n, ++i_) {
            char h = at(i_);
            int v = h >= '0' && h <= '9'   ? h - '0'
                    : h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                           : -1;
            if (v < 0) return fault("an escape with too few hexadecimal digits");
            // Each digit adds four bits, so even the eight digits of `\U` fit the 32 bits exactly
            // and nothing is shifted out before the range check.
            c = c << 4 | std::uint32_t(v);
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return fault("an escape that is no Unicode character");
        append_utf8(out, c);
        return true;
    }

    // A string of any of TOML's four forms, its escapes decoded.
    bool string(std::string& out) {
        // Kept for multi-line strings: one left open runs to the end of the file, and the useful
        // line is the one where it began.
        std::size_t opened = i_;
        char quote = s_[i_];
        // Three quotes in a row open the multi-line form. For the empty string `""` the third
        // character is something else, so it stays a single-line string and closes on the next
        // round.
        bool multi = at(i_ + 1) == quote && at(i_ + 2) == quote;
        i_ += multi ? 3 : 1;
        if (multi && at(i_) == '\n') ++i_;
        if (multi && at(i_) == '\r' && at(i_ + 1) == '\n') i_ += 2;
        for (;;) {
            if (i_ >= s_.size() && multi) return unclosed(opened, "a string that is not closed");
            if (i_ >= s_.size()) return fault("a string that is not closed on its line");
            char c = s_[i_];
            if (c == quote) {
                if (!multi) {
                    ++i_;
                    return true;
                }
                // Fewer than three quotes fall through and are appended as text. A run of five
                // closes the string and leaves two quotes in it, so `"""a"""""` holds `a""`; a
                // sixth quote would be left over and refused by the caller.
                if (at(i_ + 1) == quote && at(i_ + 2) == quote) {
                    i_ += 3;
                    // Up to two more quotes belong to the string.
                    for (int extra = 0; extra < 2 && at(i_) == quote; ++extra, ++i_)
                        out += quote;
                    return true;
                }
            }
            if ((c == '\n' || (c == '\r' && at(i_ + 1) == '\n')) && !multi)
                return fault("a string that is not closed on its line");
            if (c == '\r' && multi && at(i_ + 1) == '\n') {
                out += "\r\n";
                i_ += 2;
                continue;
            }
            if (is_control(c) && c != '\n') return fault("a control character in a string");
            // Only double-quoted strings have escapes. Between single quotes a backslash is
            // appended like other text.
            if (c == '\\' && quote == '"') {
                if (i_ + 1 >= s_.size()) {
                    // Moves the cursor to the end so that the checks at the top of the loop word
                    // the fault, the same as without the backslash.
                    i_ = s_.size(); // the string is not closed
                    continue;
                }
                char e = at(i_ + 1);
                i_ += 2;
                switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'e': out += '\x1b'; break;
                case 'x':
                    if (!hex_escape(out, 2)) return false;
                    break;
                case 'u':
                    if (!hex_escape(out, 4)) return false;
                    break;
                case 'U':
                    if (!hex_escape(out, 8)) return false;
                    break;
                case '\n':
                case ' ':
                case '\t':
                case '\r': {
                    // Steps back onto the blank or line break after the backslash, since the
                    // cursor has already passed both, and the checks below have to see it.
                    --i_;
                    if (!multi && (e == '\n' || e == '\r')) return fault("a string that is not closed on its line");
                    if (!multi) return fault("an escape that TOML does not have");
                    // A backslash that ends a line drops the blanks and
                    // line breaks after it; blanks that end no line are
                    // no escape.
                    skip_spaces();
                    // Goes back to the top of the loop, where the end of the text is reported from
                    // the opening quotes.
                    if (i_ >= s_.size()) continue; // the string is not closed
                    if (!(at(i_) == '\n' || (at(i_) == '\r' && at(i_ + 1) == '\n')))
                        return fault("a backslash before blanks that end no line");
                    // Drops blank lines and indentation up to the next text, so a backslash at a
                    // line's end followed by an indented `b` joins `b` directly to what came
                    // before. A CRLF pair is stepped over as one break.
                    while (at(i_) == ' ' || at(i_) == '\t' || at(i_) == '\n' || (at(i_) == '\r' && at(i_ + 1) == '\n'))
                        i_ += at(i_) == '\r' ? 2 : 1;
                    break;
                }
                default: return fault("an escape that TOML does not have");
                }
                continue;
            }
            out += c;
            ++i_;
        }
    }

    // Digits of `radix`, one `_` at most between two of them, from `at`;
    // false when there are none.
    static bool digits(std::string_view s, std::size_t& at, int radix) {
        auto digit = [&](char c) {
            int v = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : 99;
            // Characters that are no digit in any base count as 99, above each radix used here, so
            // one comparison covers both a wrong character and a digit too large for the base.
            return v < radix;
        };
        if (at >= s.size() || !digit(s[at])) return false;
        for (++at; at < s.size(); ++at) {
            // The underscore is passed only if a digit follows, and the one before it has been
            // read already. In `1__0` the first underscore stops the scan, and the caller refuses
            // what is left.
            if (s[at] == '_' && at + 1 < s.size() && digit(s[at + 1])) continue;
            if (!digit(s[at])) break;
        }
        return true;
    }

    // TOML's integers and floats, as cargo reads them: no leading zero, a
    // sign only on decimals, digits on both sides of `.`.
    static bool is_number(std::string_view s) {
        // Expects a word that is not empty, which `value` ensures. A sign before a prefix is
        // refused without a rule of its own: `+0xFF` goes the decimal way, where the scan stops at
        // the `x` and leaves text over.
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
            std::size_t at = 2;
            return digits(s, at, s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2) && at == s.size();
        }
        std::size_t at = s[0] == '+' || s[0] == '-' ? 1 : 0;
        if (s.substr(at) == "inf" || s.substr(at) == "nan") return true;
        std::size_t whole = at;
        if (!digits(s, at, 10)) return false;
        // A whole part that starts with zero must be that zero alone: `0` and `-0.5` pass, `007`
        // does not. The exponent is not held to this, so `1e06` is accepted.
        if (s[whole] == '0' && at - whole > 1) return false;
        // The comma steps over the dot before the digits are read, so `1.` fails for having none
        // after it.
        if (at < s.size() && s[at] == '.' && (++at, !digits(s, at, 10))) return false;
        if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
            ++at;
            if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
            if (!digits(s, at, 10)) return false;
        }
        return at == s.size();
    }

    // `n` decimal digits at `at`, as a number.
    static std::optional<int> fixed(std::string_view s, std::size_t& at, std::size_t n) {
        // Moves `at` past the digits it accepts and gives no value when there are fewer than `n`.
        // The callers ask for four at most, so the number fits an int.
        int v = 0;
        for (std::size_t k = 0; k < n; ++k, ++at) {
            if (at >= s.size() || s[at] < '0' || s[at] > '9') return std::nullopt;
            v = v * 10 + (s[at] - '0');
        }
        return v;
    }

    // `HH:MM`, `:SS` and `.fraction` optional (TOML 1.1), from `at`.
    static bool is_time(std::string_view s, std::size_t& at) {
        std::optional<int> hour = fixed(s, at, 2);
        // The bounds check comes before the character is read, and `at++` steps past the colon in
        // the same expression. The date reader below uses the same pattern for its separators.
        if (!hour || *hour > 23 || at >= s.size() || s[at++] != ':') return false;
        std::optional<int> minute = fixed(s, at, 2);
        if (!minute || *minute > 59) return false;
        if (at < s.size() && s[at] == ':') {
            ++at;
            std::optional<int> second = fixed(s, at, 2);
            if (!second || *second > 60) return false; // 60: a leap second
            if (at < s.size() && s[at] == '.') {
                std::size_t first = ++at;
                while (at < s.size() && s[at] >= '0' && s[at] <= '9')
                    ++at;
                if (at == first) return false;
            }
        }
        return true;
    }

    // A date, a time, or both with an offset or without.
    static bool is_date_time(std::string_view s) {
        std::size_t at = 0;
        // A colon in the third place tells a time from a date, whose first four characters must be
        // digits.
        if (s.size() >= 3 && s[2] == ':') return is_time(s, at) && at == s.size();
        std::optional<int> year = fixed(s, at, 4);
        if (!year || at >= s.size() || s[at++] != '-') return false;
        std::optional<int> month = fixed(s, at, 2);
        // The month's range has to be settled before the day is checked, because `days_in_month`
        // uses the month as an index.
        if (!month || *month < 1 || *month > 12 || at >= s.size() || s[at++] != '-') return false;
        std::optional<int> day = fixed(s, at, 2);
        // `2024-02-29` passes, as 2024 divides by 4 and not by 100, while `2023-02-29` is refused
        // against a limit of 28.
        if (!day || *day < 1 || *day > days_in_month(*year, *month)) return false;
        if (at == s.size()) return true;
        if (s[at] != 'T' && s[at] != 't' && s[at] != ' ') return false;
        ++at;
        if (!is_time(s, at)) return false;
        if (at == s.size()) return true;
        if ((s[at] == 'Z' || s[at] == 'z') && at + 1 == s.size()) return true;
        if (s[at] != '+' && s[at] != '-') return false;
        ++at;
        std::optional<int> hours = fixed(s, at, 2);
        if (!hours || *hours > 23 || at >= s.size() || s[at++] != ':') return false;
        std::optional<int> minutes = fixed(s, at, 2);
        return minutes && *minutes <= 59 && at == s.size();
    }

    // Needs a month from 1 to 12. Century years are leap years only when they divide by 400, so
    // 1900 has 28 days in February and 2000 has 29.
    static int days_in_month(int year, int month) {
        constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return month == 2 && leap ? 29 : lengths[month - 1];
    }

    // A value as a node of its own; nesting beyond cargo's limit is refused,
    // which also bounds this recursion.
    std::optional<std::size_t> value(int depth) {
        Node v;
        char c = at(i_);
        // `depth` is 0 for a line's own value and grows by one per level, so eighty brackets may
        // be open and the next one is refused. Testing for equality is enough because the depth
        // does not skip a step.
        if ((c == '[' || c == '{') && depth == kMaxNesting) {
            fault("arrays and inline tables nested deeper than " + std::to_string(kMaxNesting) +
                  ", which cargo refuses");
            return std::nullopt;
        }
        if (c == '"' || c == '\'') {
            v.kind = Node::String;
            if (!string(v.text)) return std::nullopt;
        } else if (c == '[') {
            v.kind = Node::Array;
            // Remembers where the bracket stands for the message about an array left open, and
            // steps past it in the same statement.
            std::size_t opened = i_++;
            for (;;) {
                if (!skip_blank_lines()) return std::nullopt;
                if (i_ >= s_.size()) {
                    unclosed(opened, "an array that is not closed");
                    return std::nullopt;
                }
                if (at(i_) == ']') break;
                if (at(i_) == '"' || at(i_) == '\'') {
                    std::string item;
                    if (!string(item)) return std::nullopt;
                    v.items.push_back(std::move(item));
                } else {
                    // Such an item is read for its syntax alone: its node stays in the list with
                    // nothing pointing at it. The flag lets `parse` refuse the array where a list
                    // of folders is wanted.
                    v.all_strings = false;
                    if (!value(depth + 1)) return std::nullopt;
                }
                if (!skip_blank_lines()) return std::nullopt;
                // After a comma the loop checks for the closing bracket first, which accepts
                // `["a", ]`. In `[,]` the comma is met where a value should be, and the read
                // fails.
                if (at(i_) == ',') {
                    ++i_;
                } else if (at(i_) != ']') {
                    if (i_ >= s_.size()) unclosed(opened, "an array that is not closed");
                    return std::nullopt;
                }
            }
            ++i_;
        } else if (c == '{') {
            // Over lines and with a comma after the last entry, as cargo
            // takes them (TOML 1.1).
            std::size_t inline_table = nodes_.size();
            // The node exists before its entries so that `assign` has a table to fill. It is
            // reached by its index, since reading the entries adds further nodes and may move this
            // one.
            nodes_.push_back(table(Node::Dotted));
            std::size_t opened = i_++;
            for (;;) {
                if (!skip_blank_lines()) return std::nullopt;
                if (i_ >= s_.size()) {
                    unclosed(opened, "an inline table that is not closed");
                    return std::nullopt;
                }
                if (at(i_) == '}') break;
                std::size_t from = i_;
                std::vector<std::string> inner;
                if (!key(inner)) return std::nullopt;
                skip_spaces();
                if (at(i_) != '=') return std::nullopt;
                ++i_;
                skip_spaces();
                std::optional<std::size_t> entry = value(depth + 1);
                if (!entry) return std::nullopt;
                std::size_t after = i_;
                // Set back to the key while it is assigned, as `run` does, so that a duplicate in
                // a table spread over lines names the right one.
                i_ = from;
                if (!assign(inline_table, inner, *entry)) return std::nullopt;
                i_ = after;
                if (!skip_blank_lines()) return std::nullopt;
                if (at(i_) == ',') {
                    ++i_;
                } else if (at(i_) != '}') {
                    if (i_ >= s_.size()) unclosed(opened, "an inline table that is not closed");
                    return std::nullopt;
                }
            }
            ++i_;
            // Closes the table. After `a = { b = 1 }`, both `a.c = 2` and `[a.c]` are refused.
            // Tables made by dotted keys inside it are closed with it, since they can be reached
            // only through it.
            nodes_[inline_table].origin = Node::Inline;
            return inline_table;
        } else {
            // A number, a date or a boolean: up to what ends a value.
            std::size_t from = i_;
            while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != ']' && s_[i_] != '}' && s_[i_] != '#' &&
                   s_[i_] != '\n' && s_[i_] != '\r')
                ++i_;
            // Blanks inside the word are kept, which lets `2024-02-29 07:30` be read as one value.
            // It also means that `1 2` is one word, which is neither a number nor a date and is
            // refused.
            std::string_view word = s_.substr(from, i_ - from);
            while (!word.empty() && (word.back() == ' ' || word.back() == '\t'))
                word.remove_suffix(1);
            if (word.empty()) return std::nullopt;
            if (word == "true" || word == "false") {
                v.kind = Node::Bool;
                v.text = std::string(word);
            } else if (!is_number(word) && !is_date_time(word)) {
                fault("a value that is no string, number, date, time or boolean");
                return std::nullopt;
            }
        }
        nodes_.push_back(std::move(v));
        return nodes_.size() - 1;
    }

    // A view of the caller's text, which must stay alive until `run` returns. The nodes own copies
    // of their strings and do not depend on it afterwards.
    std::string_view s_;
    std::size_t i_ = 0;
    std::vector<Node> nodes_; // the root table first
    std::optional<Failure> fault_;
};

// The node at the end of `path` from the root; an array of tables holds
// none of the keys the commands read.
const Node* find(const std::vector<Node>& nodes, std::initializer_list<std::string_view> path) {
    // Gives null when a part is missing or something on the way is no table. The last node may be
    // of any kind, so callers check that. The pointer leads into `nodes` and lasts as long as that
    // list is unchanged.
    const Node* at = &nodes.front();
    for (std::string_view part : path) {
        if (at->kind != Node::Table) return nullptr;
        auto it = at->children.find(part);
        if (it == at->children.end()) return nullptr;
        at = &nodes[it->second];
    }
    return at;
}

// Whether cargo's workspace at `root` leaves out the package of `manifest`:
// a folder of `exclude` holds it, and no folder named in `members` does.
bool excluded(const fs::path& root, const Manifest& workspace, const fs::path& manifest) {
    // Compares whole path parts, so the folder `/w/a` holds `/w/a/Cargo.toml` but not
    // `/w/ab/Cargo.toml`, which a comparison of plain text would let through. Both paths need the
    // same absolute, normalised form, as `nearest` gives it.
    auto holds = [&](const std::string& folder) {
        fs::path dir = (root / folder).lexically_normal();
        auto d = dir.begin(), m = manifest.begin();
        for (; d != dir.end() && m != manifest.end(); ++d, ++m) {
            if (d->empty()) break; // a trailing separator
            if (*d != *m) return false;
        }
        return d == dir.end() || d->empty();
    };
    // Members are asked first, so a package under both lists is kept in the workspace.
    for (const std::string& member : workspace.members)
        if (holds(member)) return false;
    for (const std::string& folder : workspace.exclude)
        if (holds(folder)) return true;
    return false;
}

} // namespace

// Turns the tree into a `Manifest`. Absent keys are no failure and leave their field unset; a key
// of the wrong kind stops the parse with a message that names it. `name` is used for messages
// alone.
Expected<Manifest> parse(std::string_view text, const std::string& name) {
    Expected<std::vector<Node>> read = Reader(text).run();
    if (!read.ok()) return Failure{"`" + name + "` is not TOML that cargo reads: " + read.error().message};
    const std::vector<Node>& nodes = read.value();
    Manifest m;
    auto wrong = [&](std::string_view key, std::string_view expected) {
        return Failure{"`" + name + "` has a `" + std::string(key) + "` that is not " + std::string(expected)};
    };
    // A table is there when a key is under it, `package.name = "…"` too.
    auto has = [&](std::string_view table) {
        const Node* t = find(nodes, {table});
        return t && t->kind == Node::Table;
    };
    m.package = has("package");
    m.workspace = has("workspace");
    // An entry is made in `fields` or `workspace_fields` only for a key that is written, and
    // `Packages::field` relies on this to tell an absent key from a given one.
    for (Field field : {Field::RustVersion, Field::Edition}) {
        std::string key(key_of(field));
        if (const Node* v = find(nodes, {"package", key})) {
            if (v->kind == Node::String) {
                m.fields[field].value = v->text;
            } else if (v->kind == Node::Table) {
                // `edition.workspace = true` and `edition = { workspace = true }` give the same
                // tree, so one lookup covers both. A table with `workspace = false`, or without
                // that key, is refused.
                const Node* w = find(nodes, {"package", key, "workspace"});
                if (!w || w->kind != Node::Bool || w->text != "true")
                    return wrong("package." + key, "a string or `{ workspace = true }`");
                m.fields[field].inherited = true;
            } else {
                return wrong("package." + key, "a string");
            }
        }
        if (const Node* v = find(nodes, {"workspace", "package", key})) {
            if (v->kind != Node::String) return wrong("workspace.package." + key, "a string");
            m.workspace_fields[field] = v->text;
        }
    }
    if (const Node* v = find(nodes, {"package", "workspace"})) {
        if (v->kind != Node::String) return wrong("package.workspace", "a string");
        m.workspace_path = v->text;
    }
    // Both lists follow the same rule, so the loop carries a pointer to the one to fill. An empty
    // array is accepted, because `all_strings` starts out true and no item has cleared it.
    for (auto [list, key] : {std::pair{&m.members, "members"}, std::pair{&m.exclude, "exclude"}}) {
        if (const Node* v = find(nodes, {"workspace", key})) {
            if (v->kind != Node::Array || !v->all_strings)
                return wrong(std::string("workspace.") + key, "a list of folders");
            *list = v->items;
        }
    }
    // A dependency is a version, or a table that may rename it.
    auto dependency = [&](const std::string& where, const std::string& key,
                          const Node& v) -> Expected<Manifest::Dependency> {
        // The key is the name the package's code uses. `b = { package = "a" }` gives the name `b`
        // and the package `a`; `b = "1"` leaves the package unset, which `names_of` takes to mean
        // `b` itself.
        Manifest::Dependency d{key, std::nullopt, false};
        if (v.kind != Node::Table) return d;
        if (auto p = v.children.find("package"); p != v.children.end()) {
            if (nodes[p->second].kind != Node::String) return wrong(where + "." + key + ".package", "a string");
            d.package = nodes[p->second].text;
        }
        if (auto w = v.children.find("workspace"); w != v.children.end())
            d.inherited = nodes[w->second].kind == Node::Bool && nodes[w->second].text == "true";
        return d;
    };
    auto dependencies = [&](const Node& table, const std::string& where) -> std::optional<Failure> {
        for (std::string_view kind :
             {"dependencies", "dev-dependencies", "build-dependencies", "dev_dependencies", "build_dependencies"}) {
            // The same lambda serves the root and the tables under `target`, with `where` as the
            // prefix for messages. Tables that are absent are passed over, and one that is not a
            // table is a failure.
            auto t = table.children.find(kind);
            if (t == table.children.end()) continue;
            const Node& deps = nodes[t->second];
            std::string at = where + std::string(kind);
            if (deps.kind != Node::Table) return wrong(at, "a table");
            for (const auto& [key, value] : deps.children) {
                Expected<Manifest::Dependency> d = dependency(at, key, nodes[value]);
                if (!d.ok()) return d.error();
                m.dependencies.push_back(std::move(d).value());
            }
        }
        return std::nullopt;
    };
    // The dependencies of the kinds of table, and of the targets after them, end up in one list,
    // so a key used in two tables appears twice there.
    if (std::optional<Failure> f = dependencies(nodes.front(), "")) return *f;
    if (const Node* targets = find(nodes, {"target"}); targets && targets->kind == Node::Table)
        for (const auto& [name, target] : targets->children)
            if (nodes[target].kind == Node::Table)
                if (std::optional<Failure> f = dependencies(nodes[target], "target." + name + ".")) return *f;
    if (const Node* deps = find(nodes, {"workspace", "dependencies"})) {
        if (deps->kind != Node::Table) return wrong("workspace.dependencies", "a table");
        for (const auto& [key, value] : deps->children) {
            Expected<Manifest::Dependency> d = dependency("workspace.dependencies", key, nodes[value]);
            if (!d.ok()) return d.error();
            // An entry without a rename is stored too, with no package, so a lookup that finds it
            // leaves the dependency's own key as the package's name.
            m.workspace_dependencies.emplace(key, d.value().package);
        }
    }
    // `workspace_root` depends on this rule: a manifest with its own workspace is not also asked
    // for a path to another.
    if (m.workspace && m.workspace_path)
        return Failure{"`" + name + "` has both `package.workspace` and `[workspace]`, which cargo refuses"};
    return m;
}

// Reads and parses a path on first request and answers from `read_` afterwards. The result points
// into the cache, and `field` and `names_of` hold it while they read further manifests, so the
// entries must stay in place as the cache grows.
Expected<const Manifest*> Packages::read(const fs::path& path) {
    // The empty failure is a placeholder that the block below replaces. Real failures are kept as
    // well, so a manifest that could not be read is not tried again.
    auto [at, fresh] = read_.try_emplace(path, Failure{});
    if (fresh) {
        Expected<std::string> text = files::read(path.string());
        if (text.ok())
            at->second = parse(text.value(), path.string());
        else
            at->second = std::move(text).error();
    }
    if (!at->second.ok()) return at->second.error();
    return &at->second.value();
}

// The answer is kept per folder as the path spells it, so many files of one folder cost one climb.
// A folder with no manifest above it is remembered too.
Expected<fs::path> Packages::of_file(const std::string& file) {
    fs::path dir = fs::path(file).parent_path();
    auto [at, fresh] = nearest_.try_emplace(dir);
    // A bare file name has an empty parent, which stands for the current folder.
    if (fresh) at->second = nearest(dir.empty() ? fs::path(".") : dir);
    if (!at->second) return Failure{"no Cargo.toml above `" + file + "`"};
    return *at->second;
}

// Finds the manifest of the workspace that `manifest` belongs to: itself, the one it points at, or
// one above that claims it. `key` goes into the message alone. A path taken from
// `package.workspace` is returned unchecked, so callers have to deal with a file that is missing
// or is no workspace.
Expected<fs::path> Packages::workspace_root(const fs::path& manifest, const Manifest& package, std::string_view key) {
    // A root package inherits from its own file. The caller's next `read` is then answered from
    // the cache.
    if (package.workspace) return manifest;
    if (package.workspace_path)
        return (manifest.parent_path() / *package.workspace_path / "Cargo.toml").lexically_normal();
    // The folders above the package's own, nearest first; a manifest there
    // either is a root that claims the package, or points at one.
    for (fs::path dir = manifest.parent_path(); dir != dir.parent_path();) {
        // Steps up before looking, so the package's own manifest is not found again.
        dir = dir.parent_path();
        std::optional<fs::path> above = nearest(dir);
        if (!above) break;
        Expected<const Manifest*> m = read(*above);
        // A manifest on the way that cannot be read ends the search with its error, because it
        // might have been the root that decides.
        if (!m.ok()) return m.error();
        // A workspace that excludes the package does not end the climb: the search goes on above
        // it.
        if (m.value()->workspace && !excluded(above->parent_path(), *m.value(), manifest)) return *above;
        // The manifest found points to its own workspace, and that root is taken for this package
        // too. The path is relative to the folder of the manifest that holds it: `..` in
        // `/w/a/Cargo.toml` gives `/w/Cargo.toml`.
        if (m.value()->workspace_path)
            return (above->parent_path() / *m.value()->workspace_path / "Cargo.toml").lexically_normal();
        // Jumps to the folder of the manifest just looked at. `nearest` has already passed those
        // in between, and the next round begins above it.
        dir = above->parent_path();
    }
    return Failure{"`" + manifest.string() + "` takes `" + std::string(key) +
                   "` from its workspace, and no workspace above it claims it"};
}

// Success without a value means that the package does not write the key. A key that is inherited
// but cannot be found in the workspace is a failure, so the two cases stay apart for the caller.
Expected<std::optional<std::string>> Packages::field(const fs::path& manifest, Field field) {
    Expected<const Manifest*> read_package = read(manifest);
    if (!read_package.ok()) return read_package.error();
    const Manifest& package = *read_package.value();
    auto written = package.fields.find(field);
    if (written == package.fields.end()) return std::optional<std::string>();
    if (!written->second.inherited) return std::optional<std::string>(written->second.value);
    std::string key(key_of(field));
    Expected<fs::path> root = workspace_root(manifest, package, key);
    if (!root.ok()) return root.error();
    Expected<const Manifest*> read_root = read(root.value());
    if (!read_root.ok()) return read_root.error();
    const Manifest& workspace = *read_root.value();
    // Needed for roots reached through a `workspace` path, which may name a manifest without that
    // table. One found by climbing has been checked already.
    if (!workspace.workspace)
        return Failure{"`" + manifest.string() + "` takes `" + key + "` from the workspace at `" +
                       root.value().string() + "`, which has no `[workspace]`"};
    auto inherited = workspace.workspace_fields.find(field);
    if (inherited == workspace.workspace_fields.end())
        return Failure{"`" + manifest.string() + "` takes `" + key + "` from the workspace, and `" +
                       root.value().string() + "` has none in `[workspace.package]`"};
    return std::optional<std::string>(inherited->second);
}

// The names under which this package's dependencies bring in `crate`, more than one if it is
// renamed differently in several tables. An empty list means it is not a direct dependency. Names
// are compared as written, so `a-b` and `a_b` differ.
Expected<std::vector<std::string>> Packages::names_of(const fs::path& manifest, std::string_view crate) {
    Expected<const Manifest*> read_package = read(manifest);
    if (!read_package.ok()) return read_package.error();
    const Manifest& package = *read_package.value();
    std::vector<std::string> names;
    for (const Manifest::Dependency& d : package.dependencies) {
        std::optional<std::string> is = d.package;
        // The workspace is searched for only when an inherited entry does not name its package, so
        // a manifest without such entries works where no root can be found. With `x = { workspace
        // = true }` here and `x = { package = "a" }` in the root, a search for `a` gives `x`.
        if (d.inherited && !is) {
            // The workspace's entry of the same key says which package it is.
            Expected<fs::path> root = workspace_root(manifest, package, "dependencies." + d.name);
            if (!root.ok()) return root.error();
            Expected<const Manifest*> workspace = read(root.value());
            if (!workspace.ok()) return workspace.error();
            auto entry = workspace.value()->workspace_dependencies.find(d.name);
            if (entry != workspace.value()->workspace_dependencies.end()) is = entry->second;
        }
        // Without a rename the key is the package's name. The second test keeps a key listed both
        // as a normal and a dev dependency from appearing twice.
        if (is.value_or(d.name) == crate && std::find(names.begin(), names.end(), d.name) == names.end())
            names.push_back(d.name);
    }
    return names;
}

} // namespace corvane::cli::manifest
