// `corvane prune --msrv VERSION|auto PATH…`: the files rewritten so that
// every compiler the minimum admits gets the code it got before, without
// the gates the minimum settles. A diff by default; `--write` changes the
// files in place.
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "commands.hpp"
#include "dead.hpp"
#include "files.hpp"
#include "inspect.hpp"
#include "minimum.hpp"
#include "patch.hpp"
#include "workers.hpp"

namespace corvane::cli {

namespace {

// What one file came to, kept until every file has been looked at. `text` stays because the diff
// and the rewrite apply `edits` to it, and the write compares it with the file on disk. When
// `failed` is set, `edits` is empty.
struct Plan {
    std::string diagnostics; // errors, and notes on uses left as written
    std::string text;        // the file as read
    std::vector<patch::Edit> edits;
    std::size_t gates = 0;
    bool failed = false; // not to be written: unreadable, not Rust, or a malformed use
};

// Walks the uses of one file and gathers their edits in a local list, which reaches the plan only
// after the whole file has passed and the edits are arranged. Diagnostics are rendered to strings
// on the way, so the caller can print them after the parallel work is over.
Plan plan_file(host::Arena& arena, const std::string& path, Release minimum) {
    arena.clear();
    Plan plan;
    auto refuse = [&](const Diagnostic& d) {
        plan.failed = true;
        plan.diagnostics += render(d);
        plan.edits.clear();
        return plan;
    };
    Expected<std::string> bytes = files::read(path);
    if (!bytes.ok()) return refuse(Diagnostic{"error", bytes.error().message, std::nullopt, {}, {}, {}});
    plan.text = bytes.value();
    auto lexed = Source::lex(arena, path, plan.text);
    if (auto* d = std::get_if<Diagnostic>(&lexed)) return refuse(*d);
    const Source& source = std::get<Source>(lexed);

    std::vector<patch::Edit> edits;
    uses::for_each(
        arena, source.top(),
        [&](std::span<const host::NodeId> sequence, const uses::Use& use, const uses::Context& context) {
            // An exception is caught per use, so it is reported at the place it arose and the walk
            // goes on to the next use. The file still counts as failed.
            try {
                // Where rustc refuses the macro, the file does not build: nothing
                // to prune into something that does.
                if (std::optional<Misplaced> wrong = misplaced(arena, source, sequence, use, context.place)) {
                    plan.failed = true;
                    for (const Diagnostic& d : wrong->errors)
                        plan.diagnostics += render(d);
                    // Leaves the callback for this use only; later uses are still checked, so one
                    // run reports the errors of them all.
                    return;
                }
                Inspection found = inspect(arena, source, sequence, use);
                if (!found.errors.empty()) {
                    plan.failed = true;
                    for (const Diagnostic& d : found.errors)
                        plan.diagnostics += render(d);
                    return;
                }
                // A skipped use does not fail the file: its diagnostic is passed on and the other
                // gates are still pruned.
                if (found.skipped) {
                    Diagnostic d = *found.skipped;
                    d.message = "left as written: " + d.message;
                    plan.diagnostics += render(d);
                    return;
                }
                std::optional<dead::Gate> gate =
                    dead::find(arena, source, sequence, use, context, *found.selector, minimum);
                if (!gate) return;
                if (!gate->left_alone.empty()) {
                    Diagnostic d = source.diagnostic("left as written: " + gate->message + ", but " + gate->left_alone,
                                                     gate->where);
                    d.level = "note";
                    plan.diagnostics += render(d);
                    return;
                }
                ++plan.gates;
                // One gate may need several edits, so `gates` and the number of edits can differ.
                for (patch::Edit& e : gate->edits)
                    edits.push_back(std::move(e));
            } catch (const std::exception& e) {
                plan.failed = true;
                plan.diagnostics += render(source.diagnostic(std::string("internal error of corvane: ") + e.what(),
                                                             source.use_range(use, sequence)));
            }
        });
    // One bad use drops the edits of the whole file, also those of gates that were fine.
    if (plan.failed) {
        plan.diagnostics += "error: `" + path + "` is left as it is: it has uses that do not compile\n\n";
        plan.edits.clear();
        return plan;
    }
    // Edits from different uses come together here for the first time; no value means that they
    // cross, and then the file is refused.
    std::optional<std::vector<patch::Edit>> arranged = patch::arrange(std::move(edits));
    if (!arranged)
        return refuse(Diagnostic{
            "error", "internal error of corvane: crossing rewrites in `" + path + "`", std::nullopt, {}, {}, {}});
    plan.edits = std::move(*arranged);
    return plan;
}

std::string os_error(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

// Writes beside the file and renames over it, so that the file is never seen
// half-written; the file keeps its permissions, and a link is followed to
// the file it names. A file that changed since it was read (`was`) is left
// to its new content.
Expected<bool> write_in_place(const std::string& path, const std::filesystem::path& target, std::string_view was,
                              std::string_view bytes) {
    // Messages name the path as the user gave it, while the work is done on the resolved `target`.
    auto failure = [&](int code) { return Failure{"couldn't write `" + path + "`: " + os_error(code)}; };
    Expected<std::string> now = files::read(target.string());
    if (!now.ok()) return now.error();
    if (now.value() != was) return Failure{"`" + path + "` changed while it was being pruned; run prune again"};
    // Read for the mode: mkstemp creates a file only its owner can read and write, and the rename
    // would pass that on to the target.
    struct stat st;
    if (stat(target.c_str(), &st) != 0) return failure(errno);
    // In the target's own folder, since rename cannot move a file across file systems. mkstemp
    // needs the six X at the end and overwrites them in place, so `temp` then holds the real name.
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".corvane-XXXXXX")).string();
    int fd = mkstemp(temp.data());
    if (fd < 0) return failure(errno);
    // The caller's errno arrives by value, so close and unlink cannot change the error that is
    // reported.
    auto abandon = [&](int code) {
        close(fd);
        unlink(temp.c_str());
        return failure(code);
    };
    // A write may take fewer bytes than asked. Of 10000 bytes the first call may take 4096, and
    // the next then starts at offset 4096 with 5904 left. An interrupted call is repeated from the
    // same offset.
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return abandon(errno);
        done += std::size_t(n);
    }
    // The mask drops the file type and keeps the permission and special bits: 0100644 becomes
    // 0644. It follows the writes because writing can clear the set-user-ID bit.
    if (fchmod(fd, st.st_mode & 07777) != 0) return abandon(errno);
    // The data goes to disk before the rename, or a crash could leave the file's name on
    // incomplete content.
    if (fsync(fd) != 0) return abandon(errno);
    // Not through `abandon`, which would close the descriptor a second time. errno is saved before
    // unlink can change it.
    if (close(fd) != 0) {
        int code = errno;
        unlink(temp.c_str());
        return failure(code);
    }
    if (rename(temp.c_str(), target.c_str()) != 0) {
        int code = errno;
        unlink(temp.c_str());
        return failure(code);
    }
    return true;
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

} // namespace

int prune(const Options& options, Io io) {
    if (!options.msrv || options.operands.empty()) {
        io.err << "error: `corvane prune` needs the minimum and the files or folders to prune: "
                  "corvane prune --msrv VERSION|auto PATH…\n";
        return kUsage;
    }
    files::Listing listing = files::collect(options.operands);
    Expected<minimum::ByFile> minimums = minimum::for_files(options.msrv, listing.files);
    if (!minimums.ok()) {
        io.err << heading("error", minimums.error().message, io.color);
        return kUsage;
    }
    // Each plan is matched to its file by index from here on, so `plans` must keep the order of
    // `listing.files`.
    std::vector<Plan> plans = map_files<Plan>(
        listing.files, options.jobs.value_or(default_threads()),
        [&](host::Arena& arena, const std::string& path) { return plan_file(arena, path, minimums.value().at(path)); });

    // A path that could not be listed counts as a failure too, and so stops `--write` for all
    // files. Finding no files only gives a warning.
    bool failed = !listing.errors.empty();
    for (const std::string& e : listing.errors)
        io.err << "error: " << e << "\n\n";
    if (listing.files.empty() && listing.errors.empty()) io.err << "warning: no .rs files under the paths given\n\n";
    std::size_t gates = 0, changed = 0;
    for (const Plan& p : plans) {
        io.err << p.diagnostics;
        failed = failed || p.failed;
        gates += p.gates;
        changed += p.edits.empty() ? 0 : 1;
    }
    std::string counted = plural(gates, "gate", "gates") + " in " + plural(changed, "file", "files");
    if (!options.write) {
        // Only the diff goes to `io.out`; diagnostics and summaries go to `io.err`, so the output
        // can be piped on as a patch.
        for (std::size_t i = 0; i < plans.size(); ++i)
            io.out << patch::unified_diff(listing.files[i], plans[i].text, plans[i].edits);
        io.err << "corvane prune: " << (gates ? counted + " to prune" : "nothing to prune")
               << (gates ? "; --write prunes them" : "") << "\n";
        // A failure outranks gates still to prune, and those outrank success: three gates and no
        // failure give `kFalse`, the same with one unreadable file gives `kMalformed`.
        return failed ? kMalformed : gates ? kFalse : kOk;
    }
    // Nothing is written unless every file could be read and understood.
    if (failed) {
        io.err << "corvane prune: nothing written, as some files could not be pruned\n";
        return kMalformed;
    }
    std::size_t written = 0;
    std::set<std::filesystem::path> targets; // a file named twice, through a link, is written once
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (plans[i].edits.empty()) continue;
        std::error_code ec;
        std::filesystem::path target = std::filesystem::canonical(listing.files[i], ec);
        // Without this, the second listing of a file would find the content just written,
        // differing from its `was`, and be reported as changed.
        if (!ec && !targets.insert(target).second) {
            ++written;
            continue;
        }
        Expected<bool> w =
            ec ? Expected<bool>(Failure{"couldn't write `" + listing.files[i] + "`: " + os_error(ec.value())})
               : write_in_place(listing.files[i], target, plans[i].text, patch::apply(plans[i].text, plans[i].edits));
        if (!w.ok()) {
            io.err << "error: " << w.error().message << "\n\n";
            failed = true;
            // A failed write does not stop the loop; the remaining files are still tried.
            continue;
        }
        ++written;
    }
    // `failed` was false when the loop began, so here it means that a write went wrong.
    if (failed) {
        io.err << "corvane prune: " << plural(written, "file", "files") << " of " << changed
               << " written; the others are as they were\n";
        return kMalformed;
    }
    io.err << "corvane prune: " << (gates ? "pruned " + counted : "nothing to prune") << "\n";
    return kOk;
}

} // namespace corvane::cli
