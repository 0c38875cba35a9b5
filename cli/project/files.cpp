#include "project/files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "report/output.hpp"

namespace corvane::cli::files {

namespace fs = std::filesystem;

namespace {

bool skipped_folder(const fs::path& dir) {
    std::string name = dir.filename().string();
    if (name.size() > 1 && name[0] == '.') return true;
    // cargo marks its target folders with this tag file.
    std::error_code ec;
    return name == "target" && fs::exists(dir / "CACHEDIR.TAG", ec);
}

// Folder by folder with a stack of its own: a folder that cannot be read is
// reported and the walk goes on with the others. (A recursive iterator ends
// the whole walk at the first folder it cannot enter.)
void walk(const fs::path& root, Listing& out) {
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        fs::path dir = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            const fs::directory_entry& entry = *it;
            std::error_code type_ec;
            fs::file_status status = entry.symlink_status(type_ec);
            if (type_ec) {
                out.errors.push_back(couldnt_read(entry.path().string(), output::os_error(type_ec.value())));
                continue;
            }
            if (fs::is_directory(status)) {
                if (!skipped_folder(entry.path())) pending.push_back(entry.path());
                continue;
            }
            if (entry.path().extension() != ".rs") continue;
            if (fs::is_regular_file(status)) {
                out.files.push_back(entry.path().string());
            } else if (fs::is_symlink(status)) {
                // A link is read as a file named directly is, and one that
                // leads nowhere fails the same way; a link to a folder is
                // not walked, as the walk follows no links.
                struct stat target;
                if (stat(entry.path().c_str(), &target) != 0)
                    out.errors.push_back(couldnt_read(entry.path().string(), output::os_error(errno)));
                else if (!S_ISDIR(target.st_mode))
                    out.files.push_back(entry.path().string());
            }
        }
        if (ec) out.errors.push_back(couldnt_read(dir.string(), output::os_error(ec.value())));
    }
}

} // namespace

std::string couldnt_read(const std::string& path, const std::string& why) {
    return "couldn't read `" + path + "`: " + why;
}

Listing collect(const std::vector<std::string>& paths) {
    Listing out;
    for (const std::string& path : paths) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            out.errors.push_back(couldnt_read(path, output::os_error(errno)));
        } else if (S_ISDIR(st.st_mode)) {
            walk(path, out);
        } else {
            out.files.push_back(path);
        }
    }
    std::sort(out.files.begin(), out.files.end());
    out.files.erase(std::unique(out.files.begin(), out.files.end()), out.files.end());
    return out;
}

Expected<std::string> read(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Failure{couldnt_read(path, output::os_error(errno))};
    std::string text;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        return Failure{couldnt_read(path, output::os_error(EISDIR))};
    }
    if (fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(std::size_t(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, std::size_t(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            int code = errno;
            close(fd);
            return Failure{couldnt_read(path, output::os_error(code))};
        }
    }
    close(fd);
    return text;
}

} // namespace corvane::cli::files
