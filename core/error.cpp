#include "error.hpp"

#include "builder.hpp"

namespace corvane {

Error::Error(String text, Span first, Span last) : message(corvane::move(text)), begin(first), end(last) {}
Error::Error(Error&& other) noexcept = default;
Error& Error::operator=(Error&& other) noexcept = default;
Error::~Error() = default;

Error Error::new_(Span span, Str message) { return Error(message, span, span); }
Error Error::spanning(Span begin, Span end, Str message) { return Error(message, begin, end); }

Error Error::group(const Host& host, const Tree& group, Str message) {
    // The group's own trees, not a cursor's: an invisible group inside counts
    // as one tree with its own span.
    Slice<const cv_token> trees = host.contents(group);
    if (trees.empty()) {
        Span whole = host.span(group);
        return spanning(whole, whole, message);
    }
    Span begin = host.span(Tree::from(trees.front()));
    Span end = trees.size() == 1 ? begin : host.span(Tree::from(trees.back()));
    return spanning(begin, end, message);
}

Stream Error::into_compile_error(const Host& host) && {
    // By a path: a `compile_error` macro of the user's own would otherwise
    // take the error's place and swallow it. Not `::core`, which a crate of
    // edition 2015 reads from its own root, where there is no `core`; the
    // extern prelude has it in every edition.
    return Builder(host)
        .ident("core", begin)
        .punct(':', Spacing::Joint, begin)
        .punct(':', Spacing::Alone, begin)
        .ident("compile_error", begin)
        .punct('!', Spacing::Alone, begin)
        .open(Delimiter::Brace, end)
        .string(message, end)
        .close()
        .finish();
}

} // namespace corvane
