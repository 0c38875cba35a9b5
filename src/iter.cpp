/*
 * Flattens a token stream into single trees. advance() reads the innermost open iterator and
 * enters none-delimited groups instead of returning them, while next() and peek() share the one
 * tree buffered above it.
 */
#include "iter.hpp"

namespace corvane {

IterImpl::IterImpl(const Host& host, Stream stream) : host_(&host), outer_(host.iter_new(stream)) {}

Tree IterImpl::advance() {
    for (;;) {
        cv_iter top;
        if (!nested_.empty()) {
            top = nested_.back();
        } else if (outer_ != 0) {
            top = outer_;
        } else {
            return {};
        }
        Tree tree = host_->iter_next(top);
        if (tree.handle == 0) {
            if (!nested_.empty()) {
                nested_.pop_back();
            } else {
                // Zero marks the outer stream as finished, so later calls return an absent tree
                // without asking the host again.
                outer_ = 0;
            }
            continue;
        }
        if (tree.is_group(Delimiter::None)) {
            // An empty group is harmless here: its iterator is popped on the next turn.
            nested_.push_back(host_->iter_new(host_->group_stream(tree)));
            continue;
        }
        return tree;
    }
}

std::optional<Tree> IterImpl::next() {
    if (peeked_) {
        std::optional<Tree> tree = peeked_;
        peeked_.reset();
        return tree;
    }
    Tree tree = advance();
    if (tree.handle == 0) return std::nullopt;
    return tree;
}

const Tree* IterImpl::peek() {
    if (!peeked_) {
        Tree tree = advance();
        if (tree.handle == 0) return nullptr;
        peeked_ = tree;
    }
    return &*peeked_;
}

} // namespace corvane
