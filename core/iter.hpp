// The token cursor: one token of look-ahead, and invisible (none-delimited)
// groups read through as if their tokens stood in the enclosing stream.
#pragma once

#include "host.hpp"

namespace corvane {

// The cursor itself, under the name every parser of the core knows it by
// (and names its parameter `cursor`): the selector, release, date and
// `attr` parsers and the primitives of token.hpp all read through one.
class IterImpl {
public:
    // Reads (consumes) the stream.
    IterImpl(const Host& host, Stream stream);
    // Over tokens already read.
    IterImpl(const Host& host, Slice<const cv_token> tokens);
    // Over one tree.
    IterImpl(const Host& host, Tree only);
    // Out of line, with the moves: otherwise each unity unit that moves or
    // drops a cursor compiles a copy of them.
    IterImpl(IterImpl&& other) noexcept;
    IterImpl& operator=(IterImpl&& other) noexcept;
    ~IterImpl();

    // The next tree, not consumed; valid until the cursor is next used.
    const Tree* peek();
    Optional<Tree> next();

    const Host& host() const { return *host_; }

private:
    struct Run {
        const cv_token* at;
        const cv_token* end;
    };

    Optional<Tree> advance();

    const Host* host_;
    // The runs of tokens being read, outermost first; the last is read.
    // Nearly every cursor reads one stream only, so the first run lives
    // inline and only invisible groups use the vector.
    Run outer_;
    Vec<Run> nested_;
    Optional<Tree> peeked_;
};

namespace iter {
// A cursor at the first tree of `stream` (`new` is a keyword of C++).
inline IterImpl new_(const Host& host, Stream stream) { return IterImpl(host, stream); }
} // namespace iter

} // namespace corvane
