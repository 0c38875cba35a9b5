/*
 * Finds the source range for an error about a group, and turns an error into the `compile_error!`
 * tokens that report it.
 */
#include "error.hpp"

namespace corvane {

Error Error::group(const Host& host, Tree group, std::string message) {
    // The host's own iterator, not a cursor: an invisible group inside counts
    // as one tree with its own span.
    cv_iter it = host.iter_new(host.group_stream(group));
    // group_stream gave a new handle, so using up the iterator leaves the group intact.
    Tree first = host.iter_next(it);
    if (first.handle == 0) {
        Span whole = host.span(group);
        return new2(whole, whole, std::move(message));
    }
    Tree last = first;
    for (Tree t = host.iter_next(it); t.handle != 0; t = host.iter_next(it))
        last = t;
    Span begin = host.span(first);
    return new2(begin, last.handle == first.handle ? begin : host.span(last), std::move(message));
}

// The name and bang carry begin, the literal and braces end, so that the tokens together span the
// range. Each span is set before the push that consumes its tree.
Stream Error::into_compile_error(const Host& host) && {
    Tree name = host.ident_new("compile_error", begin);
    Tree bang = host.punct_new('!', Spacing::Alone);
    host.set_span(bang, begin);

    Tree text = host.literal_string(message);
    host.set_span(text, end);
    Stream inner = host.stream_new();
    host.push(inner, text);
    Tree braces = host.group_new(Delimiter::Brace, inner);
    host.set_span(braces, end);

    Stream out = host.stream_new();
    host.push(out, name);
    host.push(out, bang);
    host.push(out, braces);
    return out;
}

} // namespace corvane
