// `corvane migrate [PATH…]`: the cfgs that a package's build script prints
// for the compiler's release turned into corvane's gates. The mapping is
// read from the build script (or given with --cfg), shown with the lines it
// came from, and made into a diff by default; `--write` changes the files,
// and adds corvane to `[dependencies]`. The build script itself is never
// changed: the lines of it that nothing needs any more are named.
#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>

#include "commands/commands.hpp"
#include "commands/driver.hpp"
#include "commands/plan.hpp"
#include "project/facts.hpp"
#include "project/files.hpp"
#include "project/manifest.hpp"
#include "report/json.hpp"
#include "rewrite/build_script.hpp"
#include "rewrite/dependency.hpp"
#include "rewrite/migration.hpp"
#include "rewrite/patch.hpp"
#include "rewrite/writing.hpp"
#include "uses/tokens.hpp"

namespace corvane::cli {

namespace {

namespace fs = std::filesystem;

// Crates a build script may use without needing anything migrate cannot see.
constexpr std::string_view kStandardCrates[] = {"std", "core", "alloc", "self", "super", "crate"};

// One package: its manifest, its build script and what that says.
struct Package {
    // Empty for the stand-alone package that `migrate` makes when no file has a manifest.
    fs::path manifest;
    std::string manifest_name; // as shown
    // The offsets in `manifest_edits` count into this text, so it has to stay as read until the
    // diff or the write is done.
    std::string manifest_text;
    // Set before the script is read, so a script that cannot be read still counts as present and
    // the package is not reported as having none.
    std::optional<std::string> script; // its path, as shown, when there is one
    std::string script_text;
    build_script::Reading reading;
    // From a cfg's name to the selector that replaces it: first what the build script says, then
    // the pairs of --cfg, which win over it.
    migration::Map map;
    std::vector<std::string> given; // cfgs of --cfg
    bool uses_crates = false;       // the script uses a crate besides the standard ones
    std::optional<patch::Edit> dependency;
    std::vector<patch::Edit> manifest_edits;
};

// The build script a manifest names: `build = "path"`, none for `build =
// false`, and `build.rs` beside it otherwise when that exists.
std::optional<fs::path> script_of(const fs::path& manifest, std::string_view text) {
    // The header the current line stands under. The manifest is scanned line by line and not
    // parsed as TOML, so a `build` key counts just when the last header seen is `[package]`.
    std::string table;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        at = nl == std::string_view::npos ? text.size() : nl + 1;
        // The three bytes of a UTF-8 byte order mark are skipped like blanks; otherwise a header
        // on the very first line would not start with `[` and its table would be missed.
        std::size_t b = line.find_first_not_of(" \t\xEF\xBB\xBF");
        if (b == std::string_view::npos) continue;
        line = line.substr(b);
        if (line.starts_with('[')) {
            // Cut after the first `]`, so `[package] # note` still gives `[package]`. Without a
            // closing bracket, `npos + 1` wraps to 0 and the table becomes empty, so the keys that
            // follow are not taken for the package's.
            table = std::string(line.substr(0, line.find(']') + 1));
            continue;
        }
        // A prefix test is enough here, because the `=` demanded below rules out longer keys:
        // `build-dependencies` leaves `-dependencies`, which does not start with `=`.
        if (table != "[package]" || !line.starts_with("build")) continue;
        std::string_view rest = line.substr(5);
        // `find_first_not_of` gives `npos` when nothing but blanks is left, and `substr` would
        // throw on that; the `min` turns it into an empty rest.
        rest = rest.substr(std::min(rest.find_first_not_of(" \t"), rest.size()));
        if (!rest.starts_with('=')) continue;
        rest = rest.substr(1);
        rest = rest.substr(std::min(rest.find_first_not_of(" \t"), rest.size()));
        // An explicit `false` ends the search, so a `build.rs` that lies beside the manifest is
        // not picked up.
        if (rest.starts_with("false")) return std::nullopt;
        if (rest.starts_with('"')) {
            std::size_t close = rest.find('"', 1);
            // The path in the manifest is relative to the manifest's own folder, not to the
            // current one.
            if (close != std::string_view::npos) return manifest.parent_path() / std::string(rest.substr(1, close - 1));
        }
    }
    fs::path beside = manifest.parent_path() / "build.rs";
    std::error_code ec;
    if (fs::exists(beside, ec)) return beside;
    return std::nullopt;
}

// The path as the user would name it from the current folder.
std::string shown(const fs::path& path) {
    // If the current folder cannot be told, or the path lies outside it (the relative form starts
    // with `..`), the path is shown as it was given. The comparison is lexical, so the path need
    // not exist.
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    fs::path rel = ec ? path : path.lexically_relative(here);
    return rel.empty() || rel.string().starts_with("..") ? path.string() : rel.string();
}

// The whole line that holds the offset `at`, wherever in the line that is; the last line of a text
// may lack its newline.
std::string line_text(std::string_view text, std::size_t at) {
    std::size_t start = patch::line_start(text, at);
    std::size_t end = text.find('\n', at);
    return one_line(text.substr(start, (end == std::string_view::npos ? text.size() : end) - start));
}

// `build.rs:14: println!("cargo:rustc-cfg=no_foo");`
std::string where_line(const std::string& name, std::string_view text, std::size_t at) {
    return name + ":" + std::to_string(line_column(text, at).line) + ": " + line_text(text, at);
}

// What one file needs to be migrated. The work is all in `finish`, and its results are read by
// `migrate` once every file has been through: `edits` are offsets into `text`, and a default-made
// value, with no package, means the file is left alone.
struct MigrateFile {
    const Package* package = nullptr;
    std::string text; // as read, when there are edits
    std::vector<patch::Edit> edits;
    std::size_t rewrites = 0;
    std::set<std::string> still_named; // the package's cfgs the migrated file names

    // Empty because the rewrites start from the package's cfgs, which `finish` finds by itself,
    // and not from the uses of corvane already in the file.
    void use(driver::File&, const driver::UseAt&) {}

    // Collects the edits, checks them, then reads the migrated text for cfgs that remain. Each
    // failure on the way counts the file as malformed, zeroes `rewrites` and leaves `edits` empty,
    // so that `migrate` sees a refused file without half of its changes.
    void finish(driver::File& f) {
        if (!package) return;
        migration::File m = migration::migrate(f.arena, f.source, package->map);
        // Notes and records in the order of the source.
        std::size_t next_left = 0;
        // Says the notes that start before `at` and have not been said yet; `next_left` remembers
        // how far it got. With notes at 10 and 50 and a rewrite at 30, the order is note 10,
        // rewrite 30, and note 50 from the last call with `npos`. This relies on `m.left` and
        // `m.rewrites` each being in source order.
        auto notes_before = [&](std::size_t at) {
            for (; next_left < m.left.size() && m.left[next_left].where.begin < at; ++next_left) {
                const migration::Left& l = m.left[next_left];
                Diagnostic d = f.source.diagnostic("left as written: " + l.why, {l.where.begin, l.where.end});
                d.level = "note";
                f.say(d);
            }
        };
        std::vector<std::size_t> nested;
        for (migration::Rewrite& r : m.rewrites) {
            notes_before(r.where.begin);
            ++rewrites;
            // Remembered for the check below, which can run only after the edits of all rewrites
            // have been arranged together.
            if (r.nested_at) nested.push_back(*r.nested_at);
            if (f.style.json()) {
                json::Record rec;
                rec.file = f.path;
                rec.place = f.source.place(r.where);
                // A rewrite without a selector gets a null in its record and not an empty string.
                rec.selector = r.selector.empty() ? std::nullopt : std::optional<std::string>(one_line(r.selector));
                std::string cfgs;
                for (const std::string& c : r.cfgs)
                    cfgs += (cfgs.empty() ? "" : ",") + json::quote(c);
                rec.result = "{\"before\":" + json::quote(one_line(r.before)) +
                             ",\"after\":" + json::quote(one_line(r.after)) + ",\"cfgs\":[" + cfgs + "]}";
                f.report.out += json::line(rec);
            }
            // The edits are moved out of the rewrite, so whatever the record needs from it has to
            // be taken before this loop.
            for (patch::Edit& e : r.edits)
                edits.push_back(std::move(e));
        }
        notes_before(std::string::npos);
        // Edits of different rewrites are put together here for the first time. No result means
        // that they cannot be combined, and then the file is given up as a whole.
        std::optional<std::vector<patch::Edit>> arranged = patch::arrange(std::move(edits));
        edits.clear();
        if (!arranged) {
            f.say(writing::crossing_rewrites(f.path));
            ++f.report.tally.malformed;
            rewrites = 0;
            return;
        }
        edits = std::move(*arranged);
        // A gate inside an item without `#[corvane::nested]` on the item
        // would not compile: the file is migrated whole or not at all.
        for (const std::size_t at : nested)
            if (std::none_of(edits.begin(), edits.end(), [&](const patch::Edit& e) {
                    // A pure insertion at the item's start is looked for, hence begin and end both
                    // equal to `at`. The text is searched and not compared, so an insertion that
                    // carries more than the attribute also passes.
                    return e.begin == at && e.end == at && e.text.find("#[corvane::nested]") != std::string::npos;
                })) {
                f.say(Diagnostic{"error",
                                 "internal error of corvane: `#[corvane::nested]` is lost among the rewrites of `" +
                                     f.path + "`",
                                 std::nullopt,
                                 {},
                                 {},
                                 {}});
                ++f.report.tally.malformed;
                rewrites = 0;
                edits.clear();
                return;
            }
        // The cfgs the file names once migrated, read from its tokens: what
        // the rewrite leaves as written, and whatever else names them.
        std::string migrated = patch::apply(f.bytes, edits);
        // Lexed in the file's own edition, as what counts as a token can depend on it. A failure
        // here means that the rewrite broke the file, so its edits are dropped.
        host::Lexed lexed = host::lex(f.arena, migrated, host::LexOptions{f.edition});
        if (!lexed.ok()) {
            f.say(Diagnostic{"error",
                             "internal error of corvane: `" + f.path + "` does not lex once migrated",
                             std::nullopt,
                             {},
                             {},
                             {}});
            ++f.report.tally.malformed;
            rewrites = 0;
            edits.clear();
            return;
        }
        // A walk with an explicit stack, so deep nesting does not use up the call stack. The order
        // of the visits does not matter, since the names go into a set.
        std::vector<host::NodeId> pending = uses::top_level(f.arena, lexed.stream);
        while (!pending.empty()) {
            host::NodeId n = pending.back();
            pending.pop_back();
            const host::Node& node = f.arena.node(n);
            // Kinds up to `CV_GROUP_NONE` are groups, and their contents are visited too: a name
            // within brackets or a macro's arguments counts like one at the top level.
            if (node.kind <= CV_GROUP_NONE) {
                std::vector<host::NodeId> inside = uses::children(f.arena, n);
                pending.insert(pending.end(), inside.begin(), inside.end());
            } else if (node.kind == CV_IDENT) {
                // Only identifiers are compared, so a cfg's name inside a string literal does not
                // keep it in use. Names outside the map are not recorded, which `migrate` has to
                // allow for when it asks what is unused.
                std::string name(node.text, node.len);
                if (package->map.count(name)) still_named.insert(name);
            }
        }
        // Done last because it empties `f.bytes`, which `patch::apply` above still reads. A file
        // without edits keeps an empty `text`.
        if (!edits.empty()) text = std::move(f.bytes);
    }
};

bool standard(std::string_view name) {
    return std::find(std::begin(kStandardCrates), std::end(kStandardCrates), name) != std::end(kStandardCrates);
}

// Whether the script reaches a crate beyond the standard library, by `use`
// or `extern crate` at its top level, or a path from its root.
bool uses_crates(const host::Arena& arena, const Source& script) {
    // Works on the top-level tokens alone. Any first name that is not a standard crate counts, a
    // module of the script's own included; the answer errs towards true, which merely keeps
    // `migrate` from saying that the script can go.
    std::span<const host::NodeId> top = script.top();
    for (std::size_t i = 0; i + 1 < top.size(); ++i) {
        bool use = uses::tokens::is_word(arena, top[i], "use");
        bool ext = uses::tokens::is_word(arena, top[i], "extern") && i + 2 < top.size() &&
                   uses::tokens::is_word(arena, top[i + 1], "crate");
        // The name follows `use` directly and `extern crate` after two words. A leading `::` takes
        // two more tokens: for `use ::serde::X` with `use` at 0, the name starts at 1 and moves to
        // 3.
        std::size_t name = ext ? i + 2 : i + 1;
        if (use && uses::tokens::is_path_sep(arena, top, name)) name += 2;
        if ((use || ext) && name < top.size() && !standard(uses::tokens::ident_text(arena, top[name]))) return true;
    }
    return false;
}

} // namespace

// Runs in a fixed order: read each package's manifest and build script, tell what was read,
// compute the edits of every file, work out the dependency and the unused script lines, and then
// either show the diffs or write. Nothing is written before every path has been found fit, so a
// refusal leaves the files as they were.
ExitStatus migrate(const Plan& plan, Io io) {
    const files::Listing& listing = plan.listing;
    const Style& style = plan.style;

    // The packages of the files, each with what its build script says.
    std::map<fs::path, Package> packages;
    // Points into `packages`. A `std::map` does not move its elements when others are added, so
    // these pointers hold; a container that reallocates would break them.
    std::map<std::string, const Package*> package_of;
    std::set<fs::path> scripts;
    // Shared by the build scripts and emptied before each is lexed, while each package's `reading`
    // is kept to the end: a reading must therefore not depend on tokens in the arena.
    host::Arena arena;
    bool failed = false;
    for (const std::string& file : listing.files) {
        std::error_code ec;
        // Made absolute first, so that a bare name such as `lib.rs` has a parent folder to search
        // from.
        fs::path dir = fs::absolute(file, ec).parent_path();
        std::optional<fs::path> manifest = ec ? std::nullopt : manifest::nearest(dir);
        if (!manifest) continue;
        // Many files share a manifest; `fresh` is true for the first of them, so each manifest and
        // script is read, and each error about them reported, once.
        auto [it, fresh] = packages.try_emplace(*manifest);
        Package& p = it->second;
        if (fresh) {
            p.manifest = *manifest;
            p.manifest_name = shown(*manifest);
            Expected<std::string> text = files::read(manifest->string());
            if (!text.ok()) {
                io.err << heading("error", text.error().message, io.color);
                // The package stays in the map with no cfgs, so its later files are paired with it
                // and yield nothing of their own. `failed` counts as a refusal below and holds
                // back the whole write.
                failed = true;
                continue;
            }
            p.manifest_text = std::move(text).value();
            if (std::optional<fs::path> script = script_of(*manifest, p.manifest_text)) {
                // Stored in canonical form so that `is_script` can match the script however the
                // user spelled its path; both sides fall back to the plain path on an error. It is
                // stored before the read, so an unreadable script is recognized too.
                fs::path canonical = fs::weakly_canonical(*script, ec);
                scripts.insert(ec ? *script : canonical);
                p.script = shown(*script);
                Expected<std::string> read = files::read(script->string());
                if (!read.ok()) {
                    io.err << heading("error", read.error().message, io.color);
                    failed = true;
                    continue;
                }
                p.script_text = std::move(read).value();
                // The script's edition is asked for separately, as it is needed to lex the script
                // before any of the package's files are looked at.
                facts::ByFile facts =
                    facts::of_each(facts::Asked{plan.edition, false, std::nullopt}, {script->string()});
                const Expected<facts::Facts>& lexed_in = facts.at(script->string());
                if (!lexed_in.ok()) {
                    io.err << heading("error", lexed_in.error().message, io.color);
                    failed = true;
                    continue;
                }
                arena.clear();
                auto lexed = Source::lex(arena, *p.script, p.script_text, lexed_in.value().edition);
                if (!lexed.ok()) {
                    io.err << render(lexed.error(), io.color);
                    failed = true;
                    continue;
                }
                const Source& source = lexed.value();
                p.reading = build_script::read(arena, source);
                p.uses_crates = uses_crates(arena, source);
            }
            for (const build_script::Mapping& m : p.reading.mappings)
                p.map[m.cfg] = m.selector;
            // After the script's own mappings, so that --cfg replaces them: if the script gives
            // `no_foo` as `before(1.70)` and --cfg says `before(1.71)`, the latter is used. The
            // pairs go to every package.
            for (const auto& [cfg, selector] : plan.cfgs) {
                p.map[cfg] = selector;
                p.given.push_back(cfg);
            }
        }
        package_of[file] = &p;
    }
    // The build scripts stay as they are: their cfgs are what is migrated.
    auto is_script = [&](const std::string& file) {
        std::error_code ec;
        fs::path canonical = fs::weakly_canonical(file, ec);
        return scripts.count(ec ? fs::path(file) : canonical) > 0;
    };

    // What each build script says, before the rewrite it makes.
    for (const auto& [path, p] : packages) {
        std::string name = p.script.value_or("");
        for (const build_script::Mapping& m : p.reading.mappings) {
            // When --cfg replaced the script's answer, the line shows the selector in force first
            // and the script's own beside it, so the user can see that they differ.
            bool overridden = std::find(p.given.begin(), p.given.end(), m.cfg) != p.given.end();
            io.err << "corvane migrate: `" << m.cfg << "` is `" << (overridden ? p.map.at(m.cfg) : m.selector) << "`"
                   << (overridden ? " (--cfg; the build script says `" + m.selector + "`)" : "") << ", from "
                   << where_line(name, p.script_text, m.prints.front().begin) << "\n";
        }
        for (const std::string& cfg : p.given) {
            // A given cfg that the script also maps was already shown above as overridden; this
            // adds the ones the script does not map.
            bool read = std::any_of(p.reading.mappings.begin(), p.reading.mappings.end(),
                                    [&](const build_script::Mapping& m) { return m.cfg == cfg; });
            if (!read) io.err << "corvane migrate: `" << cfg << "` is `" << p.map.at(cfg) << "`, from --cfg\n";
        }
        for (const build_script::Unread& u : p.reading.unread) {
            if (!u.cfg.empty() && p.map.count(u.cfg)) continue; // given with --cfg
            io.err << "corvane migrate: " << (u.cfg.empty() ? std::string("a cfg") : "`" + u.cfg + "`")
                   << " is left alone, from " << where_line(name, p.script_text, u.print.begin) << "\n  " << u.why
                   << "; --cfg " << (u.cfg.empty() ? "NAME" : u.cfg) << "=SELECTOR migrates it\n";
        }
        if (!p.script && p.given.empty())
            io.err << "corvane migrate: the package of " << p.manifest_name
                   << " has no build script, and no --cfg says which cfgs to migrate\n";
    }
    // Runs after the report above, so this package without a manifest is not told that it lacks a
    // build script. Its empty path as key marks it, and the dependency step skips it for that.
    if (packages.empty() && !plan.cfgs.empty()) {
        // Files outside any package: --cfg alone says what to migrate.
        auto [it, fresh] = packages.try_emplace(fs::path());
        for (const auto& [cfg, selector] : plan.cfgs) {
            it->second.map[cfg] = selector;
            it->second.given.push_back(cfg);
        }
        for (const std::string& file : listing.files)
            package_of[file] = &it->second;
    }

    auto plans = driver::each_file<MigrateFile>(plan, [&](const std::string& path, const facts::Facts&) {
        auto p = package_of.find(path);
        // A file without a package, or a build script, gets the default value, for which `finish`
        // returns at once.
        if (p == package_of.end() || is_script(path)) return MigrateFile{};
        return MigrateFile{p->second, {}, {}, 0, {}};
    });
    driver::Tally total = driver::write(io, driver::about_listing(listing, style), plans);
    // Listing errors, unreadable manifests or scripts, and files that failed are added up; one of
    // them is enough to stop the write.
    std::size_t rewrites = 0, changed = 0, refused = listing.errors.size() + (failed ? 1 : 0);
    std::map<const Package*, std::set<std::string>> named;
    for (const auto& d : plans) {
        rewrites += d.work.rewrites;
        changed += d.work.edits.empty() ? 0 : 1;
        refused += d.report.tally.failed() ? 1 : 0;
        // Joined over all files of a package, because a script's cfg is still needed if even one
        // of them names it.
        if (d.work.package) named[d.work.package].insert(d.work.still_named.begin(), d.work.still_named.end());
    }
    // The dependency, where a package's files now use corvane.
    std::map<const Package*, bool> migrated;
    for (const auto& d : plans)
        if (d.work.package && !d.work.edits.empty()) migrated[d.work.package] = true;
    std::vector<std::pair<std::string, Package*>> manifests;
    for (auto& [path, p] : packages) {
        // The lookup adds a false entry for packages without edits, so they are passed over here.
        // An empty path has no manifest to change.
        if (!migrated[&p] || path.empty()) continue;
        if (std::optional<patch::Edit> e = dependency::add_corvane(p.manifest_text)) {
            p.manifest_edits.push_back(*e);
            manifests.emplace_back(p.manifest_name, &p);
        }
    }

    // The lines of each build script that print (or declare) cfgs that
    // nothing names once the files are migrated.
    std::string unused;
    for (const auto& [path, p] : packages) {
        if (!p.script) continue;
        const std::set<std::string>& left = named[&p];
        // A line goes when every cfg it names does: a table's one print
        // line prints them all.
        std::map<std::size_t, std::pair<std::size_t, bool>> lines; // line → (offset, every cfg gone)
        bool all_unused = true;
        for (const build_script::Named& n : p.reading.named) {
            // Both tests are needed: `still_named` records just the cfgs of the map, so one that
            // has no selector would look unused though nothing has migrated it.
            bool gone = p.map.count(n.cfg) && !left.count(n.cfg);
            all_unused = all_unused && gone;
            for (const Range& r : n.lines) {
                auto [it, fresh] = lines.try_emplace(line_column(p.script_text, r.begin).line, r.begin, true);
                it->second.second = it->second.second && gone;
            }
        }
        // Without a rewrite in this run there is no migration after which a line could become
        // unneeded.
        if (!rewrites) continue;
        std::string listed;
        for (const auto& [line, unused_line] : lines)
            if (unused_line.second) listed += "  " + where_line(*p.script, p.script_text, unused_line.first) + "\n";
        if (!listed.empty())
            unused += "corvane migrate: once migrated, no file read names the cfgs of these lines of " + *p.script +
                      ":\n" + listed;
        // The script can go only if nothing else depends on it: no cfg still named or left unread,
        // no other directive, no print whose content could not be told, and no crate that might do
        // work of its own.
        bool needed = !all_unused || !p.reading.unread.empty() || !p.reading.other_directives.empty() ||
                      p.reading.opaque_prints || p.uses_crates;
        if (!needed)
            unused += "corvane migrate: nothing in " + *p.script +
                      " is needed any more once these files are migrated: it can go (with `build` in " +
                      p.manifest_name + ", if that names it)\n";
    }

    using driver::plural;
    std::string counted = plural(rewrites, "rewrite", "rewrites") + " in " + plural(changed, "file", "files");
    std::string dependency_note;
    for (const auto& [name, p] : manifests)
        dependency_note += "; " + std::string(plan.write ? "added" : "--write adds") + " `" +
                           std::string(dependency::kLine) + "` to [dependencies] of " + name;
    // The trial run. Diffs go to standard output and the summary to the error stream, so the diff
    // can be piped on by itself. In JSON the diffs are left out, as each record already carries
    // the text before and after.
    if (!plan.write) {
        if (!style.json()) {
            // `plans` and `listing.files` are paired by index, so the results of `each_file` have
            // to be in the order of the listing.
            for (std::size_t i = 0; i < plans.size(); ++i)
                io.out << patch::unified_diff(listing.files[i], plans[i].work.text, plans[i].work.edits, io.out_color);
            for (const auto& [name, p] : manifests)
                io.out << patch::unified_diff(name, p->manifest_text, p->manifest_edits, io.out_color);
        }
        std::string said = rewrites ? counted + " to make" : "nothing to migrate";
        if (refused)
            said += "; " + plural(refused, "path", "paths") +
                    " cannot be migrated, and --write writes nothing until every one can";
        else if (rewrites)
            said += "; --write makes them" + dependency_note;
        io.err << unused << "corvane migrate: " << said << "\n";
        // The status tells the three outcomes apart: refused paths first, then rewrites still to
        // be made, then nothing to do. After a successful write the status is `kOk` even when
        // files were changed.
        return refused ? kMalformed : rewrites ? kFalse : kOk;
    }
    if (refused) {
        io.err << "corvane migrate: nothing written, as " << plural(refused, "path", "paths")
               << " cannot be migrated\n";
        return kMalformed;
    }
    // The changes hold pointers to names and edits in `plans`, `listing` and `manifests`, so none
    // of these may grow or go away before `write_all` returns.
    std::vector<writing::Change> changes;
    for (std::size_t i = 0; i < plans.size(); ++i)
        changes.push_back({&listing.files[i], plans[i].work.text, &plans[i].work.edits});
    for (const auto& [name, p] : manifests)
        changes.push_back({&name, p->manifest_text, &p->manifest_edits});
    // Files and manifests are handed over in one call. The summary and the advice on unused lines
    // come after it, so they are not printed for a write that failed.
    if (!writing::write_all(io.err, io.color, "migrate", "migrated", changes)) return kMalformed;
    io.err << unused << "corvane migrate: " << (rewrites ? "made " + counted + dependency_note : "nothing to migrate")
           << "\n";
    (void)total;
    return kOk;
}

} // namespace corvane::cli
