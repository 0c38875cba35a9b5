/*
 * Judges a single use and sorts it into errors, a skip note or a parsed selector. inspect first
 * has misnamed check the name, since the name and form choose the parser. Metavariables in the
 * arguments then outrank any error found so far, because the real text exists only once the macro
 * is called. What is left is parsed by form, and for an attribute that adds `const` the insertion
 * is tried as well.
 */
#include "inspect.hpp"

#include "constfn.hpp"
#include "expand.hpp"

namespace corvane::cli {

namespace {

Diagnostic skipped_note(const Source& source, std::span<const host::NodeId> sequence, const uses::Use& use,
                        std::string_view what) {
    Diagnostic d;
    d.level = "note";
    d.message = "skipped `" + use.path + "`: " + std::string(what) +
                " holds a `macro_rules!` metavariable, so only a call of the macro decides it";
    d.place = source.place(source.use_range(use, sequence));
    return d;
}

} // namespace

// The name is tested against the macros of the use's own form first; only a failure there leads to
// asking whether it exists in the other form, which picks the message.
std::optional<Diagnostic> misnamed(const Source& source, const uses::Use& use) {
    bool attribute = use.form == uses::Form::Attribute;
    if (attribute ? uses::is_attribute_name(use.name) : uses::is_macro_name(use.name)) return std::nullopt;
    std::optional<Range> name = source.range(use.name_node);
    std::optional<Range> first = source.range(use.path_first);
    // Without both positions there is nothing to point at, so the use passes as not misnamed and
    // inspect goes on with it.
    if (!name || !first) return std::nullopt;
    // Spans the whole path for the wrong-form messages; the message for an unknown name marks the
    // name alone.
    Range path{first->begin, name->end};
    std::string n(use.name);
    if (attribute && uses::is_macro_name(use.name))
        return source.diagnostic("expected attribute, found macro `" + use.path + "`", path, "not an attribute");
    if (!attribute && uses::is_attribute_name(use.name))
        return source.diagnostic("expected macro, found attribute macro `" + use.path + "`", path, "not a macro");
    return source.diagnostic("cannot find `" + n + "` in `corvane`", *name, "could not find `" + n + "` in `corvane`");
}

Inspection inspect(host::Arena& arena, const Source& source, std::span<const host::NodeId> sequence,
                   const uses::Use& use) {
    Inspection out;
    if (std::optional<Diagnostic> d = misnamed(source, use)) {
        out.errors.push_back(std::move(*d));
        return out;
    }
    // This does not end the inspection: the arguments are still parsed, so a second error in them
    // is reported too.
    if (use.key_value)
        out.errors.push_back(
            source.diagnostic("key-value macro attributes are not supported", source.use_range(use, sequence)));

    std::vector<host::NodeId> args = uses::arguments(arena, use);
    if (uses::has_metavariable(arena, args)) {
        // Drops the key-value error if there was one, so a skipped use carries no errors.
        out.errors.clear();
        out.skipped = skipped_note(source, sequence, use, "its selector");
        return out;
    }
    Host host(*arena.host());
    Stream input{arena.stream_from(args)};
    std::optional<Error> error;
    // Three grammars: the macro form is read by parse_cfg_input, an attribute other than `attr` is
    // itself the start of the selector and passes its name along, and `attr` holds a selector plus
    // what it adds.
    if (use.form == uses::Form::Macro) {
        Result<Expr> r = expand::parse_cfg_input(host, input);
        if (r.ok())
            out.selector = std::move(r).value();
        else
            error = std::move(r).error();
    } else if (use.name != "attr") {
        Result<Expr> r = expand::parse_selector(host, use.name, input);
        if (r.ok())
            out.selector = std::move(r).value();
        else
            error = std::move(r).error();
    } else {
        Result<attr::Args> r = attr::parse(host, input);
        if (!r.ok()) {
            error = std::move(r).error();
        } else {
            attr::Args parsed = std::move(r).value();
            if (parsed.addition.kind == attr::Addition::Const) {
                uses::Item item = uses::item_of(arena, sequence, use);
                // The resulting stream is not used; the insertion is a test of whether the item
                // can take `const`.
                Result<Stream> with_const =
                    constfn::insert_const(host, {arena.stream_from(item.nodes)}, parsed.addition.const_span);
                if (!with_const.ok()) {
                    // Looked at only after a failure, so an item with a metavariable that still
                    // accepts `const` gets its selector as usual.
                    if (uses::has_metavariable(arena, item.nodes)) {
                        out.skipped = skipped_note(source, sequence, use, "the item it stands on");
                        out.errors.clear();
                        return out;
                    }
                    error = std::move(with_const).error();
                }
            }
            if (!error) out.selector = std::move(parsed.selector);
        }
    }
    if (error) {
        out.errors.push_back(source.error(use, sequence, *error));
        out.selector.reset();
    }
    // Needed for a key-value use whose arguments parsed well: it has an error and a selector at
    // this point, and callers expect one or the other.
    if (!out.errors.empty()) out.selector.reset();
    return out;
}

} // namespace corvane::cli
