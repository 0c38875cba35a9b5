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
    explicit Builder(const Host& host) : host_(&host) {}

    Builder& ident(Str text, Span span = {}) { return step(CV_OP_IDENT, 0, span, text); }
    Builder& punct(char ch, Spacing spacing = Spacing::Alone, Span span = {}) {
        return push({CV_OP_PUNCT,
                     static_cast<unsigned char>(ch),
                     span.handle,
                     static_cast<std::uint32_t>(spacing),
                     {nullptr, 0}});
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

    Stream finish() const {
        if (spilled_.empty()) return host_->build({inline_, len_});
        return host_->build(spilled_);
    }

private:
    // Room for what a kept item's prefix and an `attr` with a few attributes
    // take, so that nearly every stream is built without an allocation; a
    // longer one moves to the heap.
    static constexpr std::size_t inline_capacity = 24;

    Builder& step(cv_op_code code, std::uint32_t value, Span span, Str text) {
        return push({code, value, span.handle, CV_ALONE, {text.data(), text.size()}});
    }
    Builder& push(const cv_op& op) {
        if (spilled_.empty() && len_ < inline_capacity) {
            inline_[len_++] = op;
            return *this;
        }
        if (spilled_.empty()) spilled_.append(inline_, inline_ + len_);
        spilled_.push_back(op);
        return *this;
    }

    const Host* host_;
    cv_op inline_[inline_capacity];
    std::size_t len_ = 0;
    Vec<cv_op> spilled_;
};

} // namespace corvane
