/*
 * Walks a stack of token runs, pushing one for each invisible group and popping it when spent,
 * with a single look-ahead slot that `next` empties before it advances again.
 */
#include "iter.hpp"

namespace corvane {

IterImpl::IterImpl(const Host& host, Slice<const cv_token> tokens)
    : host_(&host), outer_{tokens.data(), tokens.data() + tokens.size()} {}

// The tree waits in the look-ahead slot, so it is handed out as it is, even an invisible group.
IterImpl::IterImpl(const Host& host, Tree only) : host_(&host), outer_{nullptr, nullptr}, peeked_(only) {}

IterImpl::IterImpl(const Host& host, Stream stream) : IterImpl(host, host.read(stream)) {}

IterImpl::IterImpl(IterImpl&& other) noexcept = default;
IterImpl& IterImpl::operator=(IterImpl&& other) noexcept = default;
IterImpl::~IterImpl() = default;

Optional<Tree> IterImpl::advance() {
    for (;;) {
        Run& top = nested_.empty() ? outer_ : nested_.back();
        if (top.at == top.end) {
            if (nested_.empty()) return none;
            nested_.pop_back();
            continue;
        }
        // Steps past the group before its run is pushed, since `top` may dangle once the vector
        // grows.
        Tree tree = Tree::from(*top.at++);
        if (tree.is_group(Delimiter::None)) {
            Slice<const cv_token> inner = host_->contents(tree);
            nested_.push_back({inner.data(), inner.data() + inner.size()});
            continue;
        }
        return tree;
    }
}

Optional<Tree> IterImpl::next() {
    if (peeked_) {
        Optional<Tree> tree = peeked_;
        peeked_.reset();
        return tree;
    }
    return advance();
}

const Tree* IterImpl::peek() {
    if (!peeked_) {
        peeked_ = advance();
        if (!peeked_) return nullptr;
    }
    return &*peeked_;
}

} // namespace corvane
