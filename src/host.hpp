// The core's typed view of the host table in abi.h. Every token operation of
// the core goes through a `Host`; nothing else talks to the C table.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "abi.h"

namespace corvane {

// The Rust mirror of the table checks the same layout.
static_assert(sizeof(cv_host) == 20 * sizeof(void*), "cv_host: a context and nineteen operations");

enum class Delimiter : std::uint32_t {
    Parenthesis = CV_GROUP_PAREN,
    Brace = CV_GROUP_BRACE,
    Bracket = CV_GROUP_BRACKET,
    None = CV_GROUP_NONE,
};

enum class Spacing : std::uint32_t { Alone = CV_ALONE, Joint = CV_JOINT };

enum class Kind : std::uint32_t {
    Group,
    Ident,
    Punct,
    Literal,
};

struct Span {
    cv_span handle = 0;
    friend bool operator==(Span, Span) = default;
};

// A token stream, owned by whoever holds the handle.
struct Stream {
    cv_stream handle = 0;
};

// A token tree with its kind, as the host's iterator hands it out. Copying
// the struct copies the handle, not the tree: exactly one copy is used.
struct Tree {
    cv_tree handle = 0;
    std::uint32_t raw_kind = CV_IDENT;

    Kind kind() const {
        switch (raw_kind) {
        case CV_IDENT: return Kind::Ident;
        case CV_PUNCT: return Kind::Punct;
        case CV_LITERAL: return Kind::Literal;
        default: return Kind::Group;
        }
    }
    bool is_group(Delimiter d) const { return raw_kind == static_cast<std::uint32_t>(d); }
    bool is_ident() const { return raw_kind == CV_IDENT; }
    bool is_punct() const { return raw_kind == CV_PUNCT; }
    bool is_literal() const { return raw_kind == CV_LITERAL; }
};

// Thrown only when the host itself failed (its operation returned nothing);
// the entry turns it into an internal error. Parse failures never throw.
struct HostFailure : std::runtime_error {
    HostFailure() : std::runtime_error("host operation failed") {}
};

class Host {
public:
    explicit Host(const cv_host& table) : t_(&table), call_site_{table.call_site(table.ctx)} {}

    Span call_site() const { return call_site_; }
    bool failed() const { return t_->failed(t_->ctx) != 0; }

    Stream stream_new() const { return {checked(t_->stream_new(t_->ctx))}; }
    bool is_empty(Stream s) const { return t_->stream_is_empty(t_->ctx, s.handle) != 0; }
    void push(Stream s, Tree tree) const { t_->stream_push(t_->ctx, s.handle, tree.handle); }
    void extend(Stream dst, Stream src) const { t_->stream_extend(t_->ctx, dst.handle, src.handle); }

    cv_iter iter_new(Stream s) const { return checked(t_->iter_new(t_->ctx, s.handle)); }
    // An absent tree (handle 0) when the iterator is exhausted.
    Tree iter_next(cv_iter it) const {
        cv_token token = t_->iter_next(t_->ctx, it);
        return {token.tree, token.kind};
    }

    Span span(Tree tree) const { return {t_->tree_span(t_->ctx, tree.handle)}; }
    void set_span(Tree tree, Span span) const { t_->tree_set_span(t_->ctx, tree.handle, span.handle); }

    Stream group_stream(Tree group) const { return {checked(t_->group_stream(t_->ctx, group.handle))}; }
    Tree group_new(Delimiter d, Stream inner) const {
        auto kind = static_cast<std::uint32_t>(d);
        return {checked(t_->group_new(t_->ctx, kind, inner.handle)), kind};
    }

    std::string_view ident_text(Tree ident) const { return text(t_->ident_text(t_->ctx, ident.handle)); }
    Tree ident_new(std::string_view text, Span span) const {
        return {checked(t_->ident_new(t_->ctx, {text.data(), text.size()}, span.handle)), CV_IDENT};
    }

    char punct_char(Tree punct) const {
        auto ch = t_->punct_char(t_->ctx, punct.handle);
        if (ch == 0 || ch > 0x7f) throw HostFailure{};
        return static_cast<char>(ch);
    }
    Tree punct_new(char ch, Spacing spacing) const {
        auto handle = t_->punct_new(t_->ctx, static_cast<unsigned char>(ch), static_cast<std::uint32_t>(spacing));
        return {checked(handle), CV_PUNCT};
    }

    std::string_view literal_text(Tree literal) const { return text(t_->literal_text(t_->ctx, literal.handle)); }
    Tree literal_string(std::string_view value) const {
        return {checked(t_->literal_string(t_->ctx, {value.data(), value.size()})), CV_LITERAL};
    }

    void internal_error(std::string_view message) const {
        t_->internal_error(t_->ctx, {message.data(), message.size()});
    }

private:
    static std::uint32_t checked(std::uint32_t handle) {
        if (handle == 0) throw HostFailure{};
        return handle;
    }
    // Identifiers and literals are never empty, so an empty text is a failure.
    static std::string_view text(cv_str s) {
        if (s.len == 0) throw HostFailure{};
        return {s.ptr, s.len};
    }

    const cv_host* t_;
    Span call_site_;
};

} // namespace corvane
