#include "host.hpp"

namespace corvane {

namespace {

[[noreturn]] void host_failed() { throw HostFailure{}; }

std::uint32_t checked(std::uint32_t handle) {
    if (handle == 0) host_failed();
    return handle;
}

Str text(const Tree& tree) {
    if (tree.text.empty()) host_failed();
    return tree.text;
}

} // namespace

Span Host::call_site() const {
    if (call_site_.handle == 0) call_site_ = {checked(t_->call_site(t_->ctx))};
    return call_site_;
}

bool Host::failed() const { return t_->failed(t_->ctx) != 0; }

Slice<const cv_token> Host::read(Stream s) const {
    cv_tokens tokens = t_->stream_read(t_->ctx, s.handle);
    if (tokens.len == 0 && failed()) host_failed();
    return {tokens.ptr, tokens.len};
}

Stream Host::build(Slice<const cv_op> ops) const {
    return {checked(t_->stream_build(t_->ctx, ops.data(), ops.size()))};
}

Span Host::span(const Tree& tree) const {
    if (tree.handle == 0) return call_site();
    return {t_->tree_span(t_->ctx, tree.handle)};
}

Slice<const cv_token> Host::contents(const Tree& group) const {
    if (group.handle == 0) return group.contents;
    return read({checked(t_->group_stream(t_->ctx, group.handle))});
}

Str Host::ident_text(const Tree& ident) const { return text(ident); }

Str Host::literal_text(const Tree& literal) const { return text(literal); }

char Host::punct_char(const Tree& punct) const {
    Str t = text(punct);
    if (t.size() != 1 || static_cast<unsigned char>(t[0]) > 0x7f) host_failed();
    return t[0];
}

void Host::internal_error(Str message) const { t_->internal_error(t_->ctx, {message.data(), message.size()}); }

} // namespace corvane
