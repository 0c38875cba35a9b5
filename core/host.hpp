// The core's typed view of the host table in abi.h. Every token operation of
// the core goes through a `Host`; nothing else talks to the C table.
#pragma once

#include "abi.h"
#include "vocab.hpp"

namespace corvane {

// The Rust mirror of the table checks the same layout.
static_assert(sizeof(cv_host) == 10 * sizeof(void*), "cv_host: a context and nine operations");
static_assert(sizeof(cv_op) == 16 + sizeof(cv_str), "cv_op: four words and a string");

enum class Delimiter : uint32_t {
    Parenthesis = CV_GROUP_PAREN,
    Brace = CV_GROUP_BRACE,
    Bracket = CV_GROUP_BRACKET,
    None = CV_GROUP_NONE,
};

enum class Spacing : uint32_t { Alone = CV_ALONE, Joint = CV_JOINT };

enum class Kind : uint32_t {
    Group,
    Ident,
    Punct,
    Literal,
};

struct Span {
    cv_span handle = 0;
    friend bool operator==(Span a, Span b) { return a.handle == b.handle; }
    friend bool operator!=(Span a, Span b) { return a.handle != b.handle; }
};

// A token stream, owned by whoever holds the handle.
struct Stream {
    cv_stream handle = 0;
};

// A token tree as a read handed it out: its handle, kind and text (see
// `cv_token`). Copying the struct copies the handle, not the tree: exactly one
// copy is used.
//
// A tree of handle 0 is one the core stands in for a tree the compiler does
// not hand over: the keyword and parentheses of an attribute, whose
// arguments alone reach the macro. It stands at the call site, and a group's
// contents are tokens already read.
struct Tree {
    cv_tree handle = 0;
    uint32_t raw_kind = CV_IDENT;
    Str text;
    Slice<const cv_token> contents;

    static Tree from(const cv_token& token) { return {token.tree, token.kind, {token.text.ptr, token.text.len}, {}}; }
    static Tree keyword(Str text) { return {0, CV_IDENT, text, {}}; }
    static Tree group(Delimiter delimiter, Slice<const cv_token> contents) {
        return {0, static_cast<uint32_t>(delimiter), {}, contents};
    }

    Kind kind() const {
        switch (raw_kind) {
        case CV_IDENT: return Kind::Ident;
        case CV_PUNCT: return Kind::Punct;
        case CV_LITERAL: return Kind::Literal;
        default: return Kind::Group;
        }
    }
    bool is_group(Delimiter d) const { return raw_kind == static_cast<uint32_t>(d); }
    bool is_ident() const { return raw_kind == CV_IDENT; }
    bool is_punct() const { return raw_kind == CV_PUNCT; }
    bool is_literal() const { return raw_kind == CV_LITERAL; }
};

// Out of line: every file of the core calls these, and inline they were
// compiled again in each unit of a clean build; the call costs little beside
// the host's callback that most of them make.
//
// A host operation that fails (it returned nothing, or what no operation
// returns) makes the Host failed for good: from then on every operation
// returns an empty value without calling the host, the core's work runs out
// on those empty values, and the entry, which checks `failed`, returns
// nothing. The core has no exceptions to unwind with.
class Host {
public:
    explicit Host(const cv_host& table) : t_(&table) {}

    // Asked for once, and only by a call that needs it: most calls name the
    // call site by span 0 when they build.
    Span call_site() const;
    // Whether a host operation has failed in this call.
    bool failed() const { return failed_; }

    // Consumes the stream. The tokens stay valid until the macro call ends.
    Slice<const cv_token> read(Stream s) const;
    Stream build(Slice<const cv_op> ops) const;

    Span span(const Tree& tree) const;
    // The top-level trees inside a group, read.
    Slice<const cv_token> contents(const Tree& group) const;
    // The inside of a group as a stream of its own, not read; the group is
    // unchanged. A group the core stands in (handle 0) has none: empty.
    Stream inner(const Tree& group) const;

    // Identifiers and literals are never empty, so an empty text is a tree
    // that no read handed out.
    Str ident_text(const Tree& ident) const;
    Str literal_text(const Tree& literal) const;
    char punct_char(const Tree& punct) const;

    void internal_error(Str message) const;

    // Seconds since the Unix epoch, when the host's clock tells.
    Optional<int64_t> unix_time() const;
    // The value of an environment variable; empty when it is unset.
    Str env_var(Str name) const;

private:
    void fail() const { failed_ = true; }
    uint32_t checked(uint32_t handle) const;
    Str text(const Tree& tree) const;

    const cv_host* t_;
    mutable Span call_site_;
    mutable bool failed_ = false;
};

} // namespace corvane
