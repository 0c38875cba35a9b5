#include "constfn.hpp"

#include "builder.hpp"
#include "iter.hpp"

namespace corvane {

Qualifiers qualifiers::from_ident(Str text) {
    if (text == "async") return Qualifiers::Async;
    if (text == "unsafe") return Qualifiers::Unsafe;
    if (text == "extern") return Qualifiers::Extern;
    return Qualifiers::None;
}

Status constfn::insert_const(Builder& out, const Host& host, Stream item, Span const_span) {
    IterImpl cursor = iter::new_(host, item);
    Vec<Tree> pending;
    Qualifiers state = Qualifiers::None;

    while (Optional<Tree> tree = cursor.next()) {
        if (tree->is_ident()) {
            Str text = host.ident_text(*tree);
            if (text == "fn") {
                out.ident("const", const_span);
                for (Tree t : pending)
                    out.tree(t);
                out.tree(*tree);
                while (Optional<Tree> rest = cursor.next())
                    out.tree(*rest);
                return success();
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
            out.tree(t);
        pending.clear();
        out.tree(*tree);
    }
    return Error::new_(const_span, "only allowed on a fn item");
}

Result<Stream> constfn::insert_const(const Host& host, Stream item, Span const_span) {
    Builder out(host);
    CORVANE_TRY(insert_const(out, host, item, const_span));
    return out.finish();
}

} // namespace corvane
