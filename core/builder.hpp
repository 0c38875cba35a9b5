// Output streams, written step by step and made by the host in one call.
//
//     Stream out = Builder(host).punct('#').open(Delimiter::Bracket).ident("inline").close().stream(item).finish();
//
// Texts are borrowed until `finish`; trees and streams given are consumed by
// it. A span left out is the call site.
#pragma once

#include "host.hpp"

namespace corvane {

class Builder {
public:
    // Room for what a kept item's prefix and an `attr` with a few attributes
    // take, so that one allocation nearly always serves the whole stream.
    explicit Builder(const Host& host) : host_(&host) { ops_.reserve(24); }

    Builder& ident(Str text, Span span = {}) { return step(CV_OP_IDENT, 0, span, text); }
    Builder& punct(char ch, Spacing spacing = Spacing::Alone, Span span = {}) {
        ops_.push_back({CV_OP_PUNCT,
                        static_cast<unsigned char>(ch),
                        span.handle,
                        static_cast<std::uint32_t>(spacing),
                        {nullptr, 0}});
        return *this;
    }
    // A string literal whose value is `value`.
    Builder& string(Str value, Span span = {}) { return step(CV_OP_STRING, 0, span, value); }
    // The group's span covers both delimiters.
    Builder& open(Delimiter delimiter, Span span = {}) {
        return step(CV_OP_OPEN, static_cast<std::uint32_t>(delimiter), span, {});
    }
    Builder& close() { return step(CV_OP_CLOSE, 0, {}, {}); }
    Builder& tree(Tree tree) { return step(CV_OP_TREE, tree.handle, {}, {}); }
    Builder& stream(Stream stream) { return step(CV_OP_STREAM, stream.handle, {}, {}); }

    Stream finish() const { return host_->build(ops_); }

private:
    Builder& step(cv_op_code code, std::uint32_t value, Span span, Str text) {
        ops_.push_back({code, value, span.handle, CV_ALONE, {text.data(), text.size()}});
        return *this;
    }

    const Host* host_;
    Vec<cv_op> ops_;
};

} // namespace corvane
