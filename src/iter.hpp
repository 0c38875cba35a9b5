// The token cursor: one token of look-ahead, and invisible (none-delimited)
// groups read through as if their tokens stood in the enclosing stream.
#pragma once

#include <optional>
#include <vector>

#include "host.hpp"

namespace corvane {

class IterImpl {
public:
    IterImpl(const Host& host, Stream stream);

    // The next tree, not consumed; valid until the cursor is next used.
    const Tree* peek();
    std::optional<Tree> next();

    const Host& host() const { return *host_; }

private:
    Tree advance();

    const Host* host_;
    // The iterators being read, outermost first; the last is read. Nearly
    // every cursor reads one stream only, so the first iterator lives inline
    // and only invisible groups use the vector.
    cv_iter outer_;
    std::vector<cv_iter> nested_;
    std::optional<Tree> peeked_;
};

namespace iter {
inline IterImpl new_(const Host& host, Stream stream) { return IterImpl(host, stream); }
} // namespace iter

} // namespace corvane
