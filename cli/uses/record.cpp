/*
 * Completes a use with what surrounds it in its sequence. The constructor settles the macro, the
 * misnaming and the bounds of the attribute run; the item, the attributes acting first and the
 * holder are computed when first asked for, then kept. A record only refers to its sequence and
 * arena, so both must outlive it.
 */
#include "uses/finder.hpp"

namespace corvane::cli::uses {

namespace {

Misnamed misnamed_as(Form form, std::optional<cv_macro> macro) {
    if (!macro) return Misnamed::Unknown;
    bool attribute = macros::of(*macro).is_attribute();
    if (form == Form::Attribute) return attribute ? Misnamed::No : Misnamed::MacroAsAttribute;
    return attribute ? Misnamed::AttributeAsMacro : Misnamed::No;
}

} // namespace

Record::Record(const Arena& arena, std::span<const NodeId> sequence, Use use, Context context)
    : Use(std::move(use)), sequence(sequence), context(std::move(context)), arena_(&arena) {
    if (std::optional<cv_macro> m = macros::find(name)) macro = *m;
    misnamed = misnamed_as(form, macro);
    run_first = attributes_start(arena, sequence, first);
    run_end = attributes_end(arena, sequence, last);
}

std::span<const NodeId> Record::arguments() const {
    if (!holder) return {};
    return arena_->children(arena_->node(holder)).subspan(args_begin, args_end - args_begin);
}

const Item& Record::item() const {
    if (!item_) {
        Item item;
        item.first = run_first;
        item.end = item_end(*arena_, sequence, run_end, context.read);
        // The use's own trees are cut out. In `#[a] #[m] #[b] fn f() {}` with the use at `#[m]`,
        // first is 2, last 4 and run_end 6, so nodes takes trees 0 to 1 and 4 to 9.
        item.nodes.assign(sequence.begin() + item.first, sequence.begin() + first);
        item.nodes.insert(item.nodes.end(), sequence.begin() + last, sequence.begin() + item.end);
        item_ = std::move(item);
    }
    return *item_;
}

const std::vector<ActingFirst>& Record::acting_first() const {
    if (!acting_first_)
        acting_first_ = form == Form::Attribute && !inner ? uses::acting_first(*arena_, sequence, run_first, first)
                                                          : std::vector<ActingFirst>{};
    return *acting_first_;
}

const Context::Holder& Record::around() const {
    if (!around_) around_ = context.holder();
    return *around_;
}

} // namespace corvane::cli::uses
