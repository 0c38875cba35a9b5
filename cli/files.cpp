/*
 * Finds the source files under the paths given on the command line and reads them whole. collect()
 * takes a named file as it is and sends a folder to walk(), which gathers the `.rs` files below
 * it. Failures to reach a path become messages in the listing beside the files found, so one bad
 * path does not stop the others. read() returns either the text or one such message.
 */
#include "files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::cli::files {

namespace fs = std::filesystem;

namespace {

std::string couldnt_read(const std::string& path, const std::string& why) {
    return "couldn't read `" + path + "`: " + why;
}

// Same wording as Rust's own I/O errors, such as `No such file or directory (os error 2)`.
std::string os_error(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

bool skipped_folder(const fs::path& dir) {
    std::string name = dir.filename().string();
    if (name.size() > 1 && name[0] == '.') return true;
    // cargo marks its target folders with this tag file.
    std::error_code ec;
    // The name alone is not enough: a source folder that happens to be called `target` is still
    // searched. If the tag cannot be checked, the folder is searched too.
    return name == "target" && fs::exists(dir / "CACHEDIR.TAG", ec);
}

void walk(const fs::path& root, Listing& out) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    if (ec) {
        out.errors.push_back(couldnt_read(root.string(), os_error(ec.value())));
        return;
    }
    for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            out.errors.push_back(couldnt_read(it->path().string(), os_error(ec.value())));
            ec.clear();
            continue;
        }
        const fs::directory_entry& entry = *it;
        std::error_code type_ec;
        // Linked folders are not entered, which also avoids cycles. A link to a regular `.rs` file
        // is listed, because is_regular_file follows links.
        if (entry.is_directory(type_ec) && !entry.is_symlink(type_ec)) {
            if (skipped_folder(entry.path())) it.disable_recursion_pending();
            continue;
        }
        if (entry.path().extension() == ".rs" && entry.is_regular_file(type_ec))
            out.files.push_back(entry.path().string());
    }
}

} // namespace

// The extension and skipped-folder tests apply only below a given folder, so naming a hidden
// folder or a file without `.rs` still works. Sorting brings equal paths together for std::unique,
// but `a.rs` and `./a.rs` remain two entries.
Listing collect(const std::vector<std::string>& paths) {
    Listing out;
    for (const std::string& path : paths) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            out.errors.push_back(couldnt_read(path, os_error(errno)));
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
    if (fd < 0) return Failure{couldnt_read(path, os_error(errno))};
    std::string text;
    struct stat st;
    // Opening a folder for reading succeeds, so it is recognised here and given the error code a
    // read would have produced.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        return Failure{couldnt_read(path, os_error(EISDIR))};
    }
    // The size is just a hint to save reallocations. The loop reads until end of file, so pipes
    // and files that report size 0 work as well.
    if (fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(std::size_t(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, std::size_t(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // close() may overwrite errno, so the code is saved first. An interrupted read (EINTR)
            // does not get here and is simply tried again.
            int code = errno;
            close(fd);
            return Failure{couldnt_read(path, os_error(code))};
        }
    }
    close(fd);
    return text;
}

} // namespace corvane::cli::files
