// `corvane prune --msrv VERSION|auto PATH…`: the files rewritten so that
// every compiler the minimum admits gets the code it got before, without
// the gates the minimum settles. A diff by default; `--write` changes the
// files in place.
#include <exception>
#include <filesystem>
#include <map>
#include <ostream>

#include "commands/commands.hpp"
#include "commands/driver.hpp"
#include "rewrite/dead_gates.hpp"
#include "rewrite/patch.hpp"
#include "rewrite/unused_imports.hpp"
#include "rewrite/writing.hpp"
#include "uses/const_target.hpp"
#include "uses/inspect.hpp"
#include "uses/source.hpp"

namespace corvane::cli {

namespace {

// One file's rewrite: the edits of the gates the minimum settles, none when
// a use in it does not compile (nothing can be pruned into a file that builds).
struct PruneFile {
    static constexpr bool kOnlyUses = true;

    Release minimum;
    std::string text{}; // the file as read, when there are edits
    std::vector<patch::Edit> edits{};
    bool crate_left = true; // the file, pruned, still names corvane
    host::Edition edition = host::Edition::E2015;
    // Its `extern crate corvane` items that it no longer needs, which go
    // when no other file names the crate either.
    std::vector<patch::Edit> extern_crates{};
    std::vector<std::string> crate_names{};

    // Each `#[corvane::nested]` that decides gates, by the `#` of its
    // attribute: it goes once the prune leaves none of them.
    struct Outer {
        Range removed; // the attribute and the blanks or lines it stands on
        std::size_t gates = 0;
        std::size_t pruned = 0;
    };
    std::map<host::NodeId, Outer> outers{};

    void use(driver::File& f, const driver::UseAt& u) {
        driver::Tally& tally = f.report.tally;
        const uses::Context& context = u.use.context;
        if (context.hidden()) return;
        const nested::Gate* gate_inside = context.nested_gate();
        // Where rustc refuses the macro, the file does not build: nothing
        // to prune into something that does.
        if (std::optional<Misplaced> wrong = gate_inside ? std::nullopt : misplaced(f.source, u.use)) {
            ++tally.malformed;
            for (const Diagnostic& d : wrong->errors)
                f.say(d);
            return;
        }
        Inspection found = inspect(f.arena, f.source, u.use, nullptr, gate_inside);
        // A `const` the compiler refuses where the use puts it, as check
        // reports it: settled, it would be written into the fn as rustc
        // refuses it (`const const fn`).
        if (found.selector && !gate_inside && !context.opaque && !context.in_definition)
            for (Diagnostic& d : refused_const(f.arena, f.source, u.use, *found.selector, nullptr))
                found.errors.push_back(std::move(d));
        if (!found.errors.empty()) {
            ++tally.malformed;
            for (const Diagnostic& d : found.errors)
                f.say(d);
            return;
        }
        if (found.skipped) {
            Diagnostic d = *found.skipped;
            d.message = "left as written: " + d.message;
            f.say(d);
            return;
        }
        if (!found.selector) {
            // `nested`, which decides its gates one by one; one inside an
            // item under another decides none.
            if (context.nested && !u.use.in_cfg_attr) {
                patch::Edit e = patch::removal(f.source.text(), u.where.begin, u.where.end, false);
                edits.push_back(std::move(e));
                ++tally.gates;
            } else if (context.own && context.own->decides && !u.use.in_cfg_attr) {
                patch::Edit e = patch::removal(f.source.text(), u.where.begin, u.where.end, false);
                outers[context.own->attribute] = Outer{{e.begin, e.end}, context.own->decided(), 0};
            }
            return;
        }
        std::optional<dead::Gate> gate = dead::find(f.arena, f.source, u.use, *found.selector, minimum);
        if (!gate) return;
        if (!gate->left_alone.empty()) {
            Diagnostic d =
                f.source.diagnostic("left as written: " + gate->message + ", but " + gate->left_alone, gate->where);
            d.level = "note";
            f.say(d);
            return;
        }
        ++tally.gates;
        for (patch::Edit& e : gate->edits)
            edits.push_back(std::move(e));
        if (gate_inside && !gate->simpler)
            if (auto it = outers.find(context.nested->attribute); it != outers.end()) ++it->second.pruned;
    }

    // A file that cannot be pruned has no gates to prune.
    void finish(driver::File& f) {
        // The outer attribute of an item that no gate is left in goes too;
        // one whose item held none is itself what there is to prune.
        for (const auto& [hash, outer] : outers)
            if (outer.pruned == outer.gates) {
                edits.push_back({outer.removed.begin, outer.removed.end, ""});
                if (outer.gates == 0) ++f.report.tally.gates;
            }
        if (f.report.tally.failed()) {
            f.say(Diagnostic{"error",
                             "`" + f.path + "` is left as it is: it has uses that do not compile",
                             std::nullopt,
                             {},
                             {},
                             {}});
            edits.clear();
            f.report.tally.gates = 0;
            return;
        }
        std::optional<std::vector<patch::Edit>> arranged = patch::arrange(std::move(edits));
        edits.clear();
        if (!arranged) {
            f.say(writing::crossing_rewrites(f.path));
            ++f.report.tally.malformed;
            f.report.tally.gates = 0;
            return;
        }
        edits = std::move(*arranged);
        edition = f.edition;
        crate_left = unused::names_crate(f.arena, f.source.top());
        if (edits.empty() && !unused::has_extern_crate(f.arena, f.source.top())) return;
        // The imports the prune leaves unused go too: `unused_imports` is an
        // error under `-D warnings`.
        unused::Imports imports = unused::made_unused(f.arena, f.path, f.bytes, f.edition, edits);
        crate_left = imports.crate_left;
        extern_crates = std::move(imports.extern_crates);
        crate_names = std::move(imports.crate_names);
        if (!imports.edits.empty()) {
            for (patch::Edit& e : imports.edits)
                edits.push_back(std::move(e));
            arranged = patch::arrange(std::move(edits));
            edits.clear();
            if (!arranged) {
                f.say(writing::crossing_rewrites(f.path));
                ++f.report.tally.malformed;
                f.report.tally.gates = 0;
                return;
            }
            edits = std::move(*arranged);
        }
        text = std::move(f.bytes);
    }
};

// Whether the file, as the prune leaves it, names any of `names`.
bool names_after(const std::string& path, const PruneFile& plan, const std::vector<std::string>& names) {
    std::string pruned;
    if (plan.text.empty()) {
        Expected<std::string> read = files::read(path);
        if (!read.ok()) return true;
        pruned = std::move(read).value();
    } else {
        pruned = patch::apply(plan.text, plan.edits);
    }
    host::Arena arena;
    auto lexed = Source::lex(arena, path, pruned, plan.edition);
    if (!lexed.ok()) return true;
    return unused::names_any(arena, lexed.value().top(), names);
}

// The `extern crate corvane` items no file needs any more go with the last
// use: in an edition-2015 crate they serve every file, so one that another
// file still names stays. Nothing goes when a file cannot be pruned, or
// when nothing else was.
template <class Plans> void drop_extern_crates(const files::Listing& listing, Plans& plans, bool pruned, bool refused) {
    for (std::size_t i = 0; i < plans.size(); ++i) {
        PruneFile& plan = plans[i].work;
        if (plan.extern_crates.empty()) continue;
        bool needed = !pruned || refused;
        for (std::size_t j = 0; j < plans.size() && !needed; ++j)
            needed = j != i && names_after(listing.files[j], plans[j].work, plan.crate_names);
        std::vector<patch::Edit> all = plan.edits;
        for (patch::Edit& e : plan.extern_crates)
            all.push_back(std::move(e));
        plan.extern_crates.clear();
        std::optional<std::vector<patch::Edit>> arranged = needed ? std::nullopt : patch::arrange(std::move(all));
        if (arranged)
            plan.edits = std::move(*arranged);
        else
            plan.crate_left = true;
    }
}

} // namespace

ExitStatus prune(const Plan& plan, Io io) {
    const files::Listing& listing = plan.listing;
    // --msrv is required: every file read has its minimum.
    auto plans = driver::each_file<PruneFile>(
        plan, [&](const std::string&, const facts::Facts& facts) { return PruneFile{.minimum = *facts.minimum}; });
    driver::Tally total = driver::write(io, driver::about_listing(listing, plan.style, &plan.facts), plans);
    // A file that cannot be pruned (unread, not Rust, with a use that does
    // not compile) keeps the whole command from writing.
    std::size_t changed = 0, refused = listing.errors.size();
    for (const auto& p : plans)
        refused += p.report.tally.failed() ? 1 : 0;
    drop_extern_crates(listing, plans, total.gates > 0, refused > 0);
    for (auto& p : plans) {
        p.work.edits = patch::close_up(p.work.text, std::move(p.work.edits));
        changed += p.work.edits.empty() ? 0 : 1;
    }
    using driver::plural;
    std::string counted = plural(total.gates, "gate", "gates") + " in " + plural(changed, "file", "files");
    bool crate_left = false;
    for (const auto& p : plans)
        crate_left = crate_left || p.work.crate_left;
    // Said once the files are pruned: the dependency may go too.
    std::string none_left = total.gates && !crate_left
                                ? "corvane prune: no use of corvane is left in these files; if the package has no "
                                  "other, the dependency can go from Cargo.toml\n"
                                : "";
    if (!plan.write) {
        for (std::size_t i = 0; i < plans.size(); ++i)
            io.out << patch::unified_diff(listing.files[i], plans[i].work.text, plans[i].work.edits, io.out_color);
        std::string said = total.gates ? counted + " to prune" : "nothing to prune";
        if (refused)
            said += "; " + plural(refused, "path", "paths") +
                    " cannot be pruned, and --write writes nothing until "
                    "every one can";
        else if (total.gates)
            said += "; --write prunes them";
        io.err << "corvane prune: " << said << "\n" << (refused ? "" : none_left);
        return refused ? kMalformed : total.gates ? kFalse : kOk;
    }
    if (refused) {
        io.err << "corvane prune: nothing written, as " << plural(refused, "path", "paths") << " cannot be pruned\n";
        return kMalformed;
    }
    std::vector<writing::Change> changes;
    for (std::size_t i = 0; i < plans.size(); ++i)
        changes.push_back({&listing.files[i], plans[i].work.text, &plans[i].work.edits});
    if (!writing::write_all(io.err, io.color, "prune", "pruned", changes)) return kMalformed;
    io.err << "corvane prune: " << (total.gates ? "pruned " + counted : "nothing to prune") << "\n" << none_left;
    return kOk;
}

} // namespace corvane::cli
