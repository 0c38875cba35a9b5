/*
 * Works out which names in one module scope stand for the crate or its macros, and offers quick
 * tests for text that cannot hold a use. `imports` works in two passes: it flattens the scope's
 * `use` trees and renaming `extern crate` items into bindings, then resolves those against the
 * growing `Names` until a round resolves no more. Bindings hold only string views, while `Names`
 * keeps its own strings, except for a macro's name, which views the macro table.
 */
#include "uses/imports.hpp"

#include "use.hpp"
#include "uses/finder.hpp"
#include "uses/tokens.hpp"

namespace corvane::cli::uses {

using namespace tokens;

namespace {

// One leaf of a `use` tree: the full path it imports and the name it binds.
struct Binding {
    std::vector<std::string_view> path;
    bool leading = false;
    std::string_view name;
};

// The leaves of the use tree in `tree`, under `prefix`.
void use_leaves(const Arena& arena, std::span<const NodeId> tree, std::vector<std::string_view> prefix, bool leading,
                std::vector<Binding>& out) {
    // `prefix` is taken by value, so each branch of a group extends its own copy. `corvane::{self
    // as cv, since}` gives `corvane` bound as `cv`, and `corvane::since` bound as `since`.
    std::size_t j = 0;
    // A `::` counts as leading only while no segment precedes it; it takes two nodes.
    if (prefix.empty() && is_path_sep(arena, tree, 0)) {
        leading = true;
        j = 2;
    }
    while (j < tree.size()) {
        if (is_ident(arena, tree[j])) {
            prefix.push_back(ident_text(arena, tree[j]));
            ++j;
            if (!is_path_sep(arena, tree, j)) break;
            j += 2;
        } else if (arena.node(tree[j]).kind == CV_GROUP_BRACE) {
            std::vector<NodeId> inside = children(arena, tree[j]);
            for (std::span<const NodeId> part : comma_separated(arena, inside))
                use_leaves(arena, part, prefix, leading, out);
            return;
        } else {
            return; // a glob, or something rustc refuses
        }
    }
    if (prefix.empty()) return;
    std::string_view name = prefix.back();
    // `self` stands for the segment before it, which becomes both the path's end and the name; a
    // lone `self` leaves no path.
    if (name == "self") {
        prefix.pop_back();
        if (prefix.empty()) return;
        name = prefix.back();
    }
    // Nodes left over that are not a rename mean the tree was not understood, so the leaf is
    // dropped. `as _` binds no name a path could use.
    if (j + 1 < tree.size() && is_word(arena, tree[j], "as") && is_ident(arena, tree[j + 1]))
        name = ident_text(arena, tree[j + 1]);
    else if (j != tree.size())
        return;
    if (name != "_") out.push_back(Binding{std::move(prefix), leading, name});
}

// The table's own spelling of a macro's name, which outlives every file.
std::optional<std::string_view> crate_macro(std::string_view name) {
    if (std::optional<cv_macro> m = macros::find(name)) return macros::of(*m).name;
    return std::nullopt;
}

} // namespace

Names Names::prelude(std::vector<std::string> externs) {
    Names names;
    // The copy must come before the move, which gives `externs` away.
    names.crates = externs;
    names.externs = std::move(externs);
    return names;
}

bool Names::is_extern(std::string_view name) const {
    for (const std::string& c : externs)
        if (c == name) return true;
    return false;
}

bool Names::is_crate(std::string_view name) const {
    for (const std::string& c : crates)
        if (c == name) return true;
    return false;
}

std::optional<std::string_view> Names::macro(std::string_view local) const {
    for (const Import& i : macros)
        if (i.local == local) return i.name;
    return std::nullopt;
}

Names imports(const Arena& arena, std::span<const NodeId> top, const Names& prelude) {
    std::vector<Binding> bindings;
    for (std::size_t i = 0; i < top.size(); ++i) {
        if (is_word(arena, top[i], "use")) {
            std::size_t end = i + 1;
            while (end < top.size() && !is_punct(arena, top[end], ';'))
                ++end;
            use_leaves(arena, top.subspan(i + 1, end - i - 1), {}, false, bindings);
            // Resume at the `;`, which the loop's own step then passes.
            i = end;
        } else if (is_word(arena, top[i], "extern") && i + 2 < top.size() && is_word(arena, top[i + 1], "crate") &&
                   is_ident(arena, top[i + 2]) && prelude.is_extern(ident_text(arena, top[i + 2]))) {
            // Without `as` there is nothing to record: an extern's own name is in `crates` from
            // the start.
            std::size_t end = i + 3;
            if (end + 1 < top.size() && is_word(arena, top[end], "as") && is_ident(arena, top[end + 1]))
                bindings.push_back(Binding{{ident_text(arena, top[i + 2])}, true, ident_text(arena, top[end + 1])});
        }
    }
    // An import may go through a name another import gives the crate, which
    // may come later in the file.
    Names names = Names::prelude(prelude.externs);
    std::vector<bool> used(bindings.size(), false);
    // With `use cv::since; use corvane as cv;` the first round passes over `cv::since` and adds
    // `cv`, and the second resolves it. A binding is used once at most, so the rounds end.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t b = 0; b < bindings.size(); ++b) {
            const Binding& binding = bindings[b];
            std::string_view root = binding.path.front();
            if (used[b] || !(binding.leading ? names.is_extern(root) : names.is_crate(root))) continue;
            used[b] = changed = true;
            if (binding.path.size() == 1) {
                if (!names.is_crate(binding.name)) names.crates.emplace_back(binding.name);
            } else if (binding.path.size() == 2) {
                if (std::optional<std::string_view> m = crate_macro(binding.path[1]))
                    names.macros.push_back(Names::Import{std::string(binding.name), *m});
            }
        }
    }
    return names;
}

bool may_name_crate(std::string_view text, const Names& prelude) {
    // This is a substring search, so a longer word that contains the name also gives true; only
    // false is conclusive.
    for (const std::string& name : prelude.externs)
        if (text.find(name) != std::string_view::npos) return true;
    return false;
}

std::vector<std::string> words_of_uses(const Names& prelude) {
    std::vector<std::string> words = prelude.externs;
    for (const Macro& m : kMacros)
        words.emplace_back(std::string_view(m.name));
    return words;
}

bool folds_hold_no_use(const Arena& arena, const Names& file) {
    for (const std::string& c : file.crates)
        if (!arena.folds_lack(c)) return false;
    for (const Names::Import& i : file.macros)
        if (!arena.folds_lack(i.local)) return false;
    for (const std::string& c : file.externs)
        if (!arena.folds_lack(c)) return false;
    return true;
}

bool is_module_body(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    // Only the two nodes before the group are read, so `pub mod a { … }` counts too. `at` must be
    // a valid index.
    return arena.node(nodes[at]).kind == CV_GROUP_BRACE && at >= 2 && is_word(arena, nodes[at - 2], "mod") &&
           is_ident(arena, nodes[at - 1]);
}

} // namespace corvane::cli::uses
