/*
 * Wraps the C table's calls so that a zero handle, or an empty read the host reports as failed,
 * sets one sticky flag. Token operations test it before they call the host, so results can be
 * chained unchecked. The flag and the cached call site are mutable, as the methods are const.
 */
#include "host.hpp"

namespace corvane {

uint32_t Host::checked(uint32_t handle) const {
    if (handle == 0) fail();
    return handle;
}

Str Host::text(const Tree& tree) const {
    if (tree.text.empty()) fail();
    return tree.text;
}

Span Host::call_site() const {
    if (call_site_.handle == 0 && !failed_) call_site_ = {checked(t_->call_site(t_->ctx))};
    return call_site_;
}

Slice<const cv_token> Host::read(Stream s) const {
    if (failed_) return {};
    cv_tokens tokens = t_->stream_read(t_->ctx, s.handle);
    // A stream may well be empty, so no tokens counts as failure only when the host says so.
    if (tokens.len == 0 && t_->failed(t_->ctx) != 0) {
        fail();
        return {};
    }
    return {tokens.ptr, tokens.len};
}

Stream Host::build(Slice<const cv_op> ops) const {
    if (failed_) return {};
    return {checked(t_->stream_build(t_->ctx, ops.data(), ops.size()))};
}

Span Host::span(const Tree& tree) const {
    if (tree.handle == 0) return call_site();
    if (failed_) return {};
    return {t_->tree_span(t_->ctx, tree.handle)};
}

Slice<const cv_token> Host::contents(const Tree& group) const {
    if (group.handle == 0) return group.contents;
    if (failed_) return {};
    // If the handle is 0, `checked` sets the flag and `read` returns before passing it on.
    return read({checked(t_->group_stream(t_->ctx, group.handle))});
}

Stream Host::inner(const Tree& group) const {
    if (failed_ || group.handle == 0) return {};
    return {checked(t_->group_stream(t_->ctx, group.handle))};
}

Str Host::ident_text(const Tree& ident) const { return text(ident); }

Str Host::literal_text(const Tree& literal) const { return text(literal); }

char Host::punct_char(const Tree& punct) const {
    Str t = text(punct);
    // Size is tested first: an empty text has no `t[0]`.
    if (t.size() != 1 || static_cast<unsigned char>(t[0]) > 0x7f) {
        fail();
        return '\0';
    }
    return t[0];
}

// Not guarded by the flag: the entry reports through it after a failure.
void Host::internal_error(Str message) const { t_->internal_error(t_->ctx, {message.data(), message.size()}); }

Optional<int64_t> Host::unix_time() const {
    if (failed_) return none;
    int64_t seconds = t_->unix_time(t_->ctx);
    if (seconds < 0) return none;
    return seconds;
}

Str Host::env_var(Str name) const {
    if (failed_) return {};
    cv_str value = t_->env_var(t_->ctx, {name.data(), name.size()});
    return {value.ptr, value.len};
}

} // namespace corvane
