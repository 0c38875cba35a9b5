/*
 * Replaces files with their edited text in two passes. The first asks of each changed file whether
 * it may be written and stops the whole run if one may not. The second resolves each path to the
 * real file, checks that it still holds the bytes the edits were made for, writes the new text to
 * a temporary file beside it and renames that over it. A failure in the second pass leaves the
 * files already replaced as they are.
 */
#include "rewrite/writing.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "project/files.hpp"
#include "report/diagnostic.hpp"
#include "report/output.hpp"

namespace corvane::cli::writing {

Diagnostic crossing_rewrites(const std::string& path) {
    return Diagnostic{"error", "internal error of corvane: crossing rewrites in `" + path + "`", std::nullopt, {}, {},
                      {}};
}

namespace {

Expected<Unit> writable_at(const std::string& path, const std::filesystem::path& target) {
    struct stat st;
    if (stat(target.c_str(), &st) != 0 || access(target.c_str(), W_OK) != 0)
        return Failure{"couldn't write `" + path + "`: " + output::os_error(errno)};
    // access() lets root through whatever the write bits say, so they are looked at on their own:
    // a file of mode 0444 is refused for root too.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return Failure{"couldn't write `" + path + "`: it is read-only"};
    return Unit{};
}

Expected<bool> write_in_place(const std::string& path, const std::filesystem::path& target, std::string_view was,
                              std::string_view bytes, std::string_view command, std::string_view doing) {
    auto failure = [&](int code) { return Failure{"couldn't write `" + path + "`: " + output::os_error(code)}; };
    // Read again just before writing: the new text was made from `was`, so putting it over other
    // content would lose what was saved in the meantime.
    Expected<std::string> now = files::read(target.string());
    if (!now.ok()) return now.error();
    if (now.value() != was)
        return Failure{"`" + path + "` changed while it was being " + std::string(doing) + "; run " +
                       std::string(command) + " again"};
    if (Expected<Unit> may = writable_at(path, target); !may.ok()) return std::move(may).error();
    struct stat st;
    if (stat(target.c_str(), &st) != 0) return failure(errno);
    // In the target's own folder, since rename() cannot move a file from one file system to
    // another.
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".corvane-XXXXXX")).string();
    int fd = mkstemp(temp.data());
    if (fd < 0) return failure(errno);
    auto abandon = [&](int code) {
        close(fd);
        unlink(temp.c_str());
        return failure(code);
    };
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return abandon(errno);
        done += std::size_t(n);
    }
    // mkstemp makes the file with mode 0600, so the target's permission bits are copied on before
    // the rename.
    if (fchmod(fd, st.st_mode & 07777) != 0) return abandon(errno);
    if (fsync(fd) != 0) return abandon(errno);
    // After a failed close the descriptor is not closed a second time, as abandon() would do.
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

} // namespace

Expected<Unit> writable(const std::string& path) {
    std::error_code ec;
    std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (ec) return Unit{}; // reported when it is written
    return writable_at(path, target);
}

bool write_all(std::ostream& err, bool color, std::string_view command, std::string_view doing,
               const std::vector<Change>& changes) {
    std::size_t refusals = 0, changed = 0;
    for (const Change& c : changes) {
        if (c.edits->empty()) continue;
        ++changed;
        if (Expected<Unit> may = writable(*c.path); !may.ok()) {
            err << heading("error", may.error().message, color) << "\n";
            ++refusals;
        }
    }
    if (refusals) {
        err << "corvane " << command << ": nothing written, as " << plural(refusals, "file", "files")
            << " may not be written\n";
        return false;
    }
    std::size_t written = 0;
    bool failed = false;
    std::set<std::filesystem::path> targets;
    for (const Change& c : changes) {
        if (c.edits->empty()) continue;
        std::error_code ec;
        std::filesystem::path target = std::filesystem::canonical(*c.path, ec);
        // A second path to the same file counts as written without another write: once the first
        // has replaced the content, the comparison with `was` would fail.
        if (!ec && !targets.insert(target).second) {
            ++written;
            continue;
        }
        Expected<bool> w =
            ec ? Expected<bool>(Failure{"couldn't write `" + *c.path + "`: " + output::os_error(ec.value())})
               : write_in_place(*c.path, target, c.was, patch::apply(c.was, *c.edits), command, doing);
        if (!w.ok()) {
            err << heading("error", w.error().message, color) << "\n";
            failed = true;
            continue;
        }
        ++written;
    }
    if (failed)
        err << "corvane " << command << ": " << plural(written, "file", "files") << " of " << changed
            << " written; the others are as they were\n";
    return !failed;
}

} // namespace corvane::cli::writing
