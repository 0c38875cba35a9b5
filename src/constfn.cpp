#include "constfn.hpp"

#include <vector>

#include "iter.hpp"

namespace corvane {

Qualifiers qualifiers::from_ident(std::string_view text) {
    if (text == "async") return Qualifiers::Async;
    if (text == "unsafe") return Qualifiers::Unsafe;
    if (text == "extern") return Qualifiers::Extern;
    return Qualifiers::None;
}

Result<Stream> constfn::insert_const(const Host& host, Stream item, Span const_span) {
    IterImpl cursor = iter::new_(host, item);
    Stream out = host.stream_new();
    std::vector<Tree> pending;
    Qualifiers state = Qualifiers::None;

    while (std::optional<Tree> tree = cursor.next()) {
        if (tree->is_ident()) {
            std::string_view text = host.ident_text(*tree);
            if (text == "fn") {
                host.push(out, host.ident_new("const", const_span));
                for (Tree t : pending)
                    host.push(out, t);
                host.push(out, *tree);
                while (std::optional<Tree> rest = cursor.next())
                    host.push(out, *rest);
                return out;
            }
            if (Qualifiers q = qualifiers::from_ident(text); q > state) {
                state = q;
                pending.push_back(*tree);
                continue;
            }
        } else if (tree->is_literal() && state == Qualifiers::Extern) {
            state = Qualifiers::Abi;
            pending.push_back(*tree);
            continue;
        }
        state = Qualifiers::None;
        for (Tree t : pending)
            host.push(out, t);
        pending.clear();
        host.push(out, *tree);
    }
    return Error::new_(const_span, "only allowed on a fn item");
}

} // namespace corvane
