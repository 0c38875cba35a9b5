#include "error.hpp"

#include "builder.hpp"

namespace corvane {

Error Error::group(const Host& host, Tree group, String message) {
    // The group's own trees, not a cursor's: an invisible group inside counts
    // as one tree with its own span.
    Slice<const cv_token> trees = host.contents(group);
    if (trees.empty()) {
        Span whole = host.span(group);
        return new2(whole, whole, std::move(message));
    }
    Span begin = host.span(Tree::from(trees.front()));
    Span end = trees.size() == 1 ? begin : host.span(Tree::from(trees.back()));
    return new2(begin, end, std::move(message));
}

Stream Error::into_compile_error(const Host& host) && {
    return Builder(host)
        .ident("compile_error", begin)
        .punct('!', Spacing::Alone, begin)
        .open(Delimiter::Brace, end)
        .string(message, end)
        .close()
        .finish();
}

} // namespace corvane
