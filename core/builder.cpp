/*
 * Each call records one cv_op, and finish hands the whole list to the host in a single build.
 * Texts are kept as pointer and length, so their bytes must stay alive until finish.
 */
#include "builder.hpp"

namespace corvane {

Builder::~Builder() = default;

Builder& Builder::ident(Str text, Span span) { return step(CV_OP_IDENT, 0, span, text); }

Builder& Builder::punct(char ch, Spacing spacing, Span span) {
    // Bypasses step, which fixes the spacing at CV_ALONE.
    return push(
        {CV_OP_PUNCT, static_cast<unsigned char>(ch), span.handle, static_cast<uint32_t>(spacing), {nullptr, 0}});
}

Builder& Builder::string(Str value, Span span) { return step(CV_OP_STRING, 0, span, value); }

Builder& Builder::open(Delimiter delimiter, Span span) {
    return step(CV_OP_OPEN, static_cast<uint32_t>(delimiter), span, {});
}

Builder& Builder::close() { return step(CV_OP_CLOSE, 0, {}, {}); }

Builder& Builder::tree(Tree tree) { return step(CV_OP_TREE, tree.handle, {}, {}); }

Builder& Builder::stream(Stream stream) { return step(CV_OP_STREAM, stream.handle, {}, {}); }

Stream Builder::finish() const {
    // Once ops have spilled, len_ stays at inline_capacity and no longer counts them all.
    if (spilled_.empty()) return host_->build({inline_, len_});
    return host_->build(spilled_);
}

Builder& Builder::step(cv_op_code code, uint32_t value, Span span, Str text) {
    return push({static_cast<uint32_t>(code), value, span.handle, CV_ALONE, {text.data(), text.size()}});
}

Builder& Builder::push(const cv_op& op) {
    if (spilled_.empty() && len_ < inline_capacity) {
        inline_[len_++] = op;
        return *this;
    }
    // The first op past inline_capacity copies the earlier ones over, so spilled_ alone then holds
    // the full sequence in order.
    if (spilled_.empty()) spilled_.append(inline_, inline_ + len_);
    spilled_.push_back(op);
    return *this;
}

} // namespace corvane
