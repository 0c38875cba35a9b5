// Output streams, written step by step and made by the host in one call.
//
//     Stream out = Builder(host).punct('#').open(Delimiter::Bracket).ident("inline").close().stream(item).finish();
//
// Texts are borrowed until `finish`; trees and streams given are consumed by
// it. A span left out is the call site.
#pragma once

#include "host.hpp"

namespace corvane {

// Out of line, as Host is: called from most files of the core.
class Builder {
public:
    explicit Builder(const Host& host) : host_(&host) {}
    ~Builder();

    Builder& ident(Str text, Span span = {});
    Builder& punct(char ch, Spacing spacing = Spacing::Alone, Span span = {});
    // A string literal whose value is `value`.
    Builder& string(Str value, Span span = {});
    // The group's span covers both delimiters.
    Builder& open(Delimiter delimiter, Span span = {});
    Builder& close();
    Builder& tree(Tree tree);
    Builder& stream(Stream stream);

    Stream finish() const;

private:
    // Room for what a kept item's prefix and an `attr` with a few attributes
    // take, so that nearly every stream is built without an allocation; a
    // longer one moves to the heap.
    static constexpr size_t inline_capacity = 24;

    Builder& step(cv_op_code code, uint32_t value, Span span, Str text);
    Builder& push(const cv_op& op);

    const Host* host_;
    cv_op inline_[inline_capacity];
    size_t len_ = 0;
    Vec<cv_op> spilled_;
};

} // namespace corvane
