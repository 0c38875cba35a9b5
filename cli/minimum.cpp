/*
 * Works out the minimum Rust release for each file, either one release given for them all or the
 * `rust-version` of the nearest Cargo.toml. for_files builds one Resolver from the option and asks
 * it about each path; without a fixed release, for_file climbs the folders and hands the manifest
 * it finds to from_manifest, which scans the text and follows an inheritance up to the workspace
 * root. The resolver keeps each nearest manifest's outcome, failures included, so files that share
 * it are answered from one lookup. The first failure ends for_files.
 */
#include "minimum.hpp"

#include <filesystem>

#include "files.hpp"
#include "msrv.hpp"

namespace corvane::cli::minimum {

namespace fs = std::filesystem;

namespace {

// The result is a view into the caller's text, valid only as long as that text. `\r` is dropped at
// the end so that CRLF lines compare like LF ones.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The manifest's `rust-version` as it is written: in `[package]` (or, for a
// workspace root, `[workspace.package]`), as a string or as an inheritance
// from the workspace. Only what that key needs of TOML is read.
struct Written {
    std::optional<std::string> package;           // rust-version = "1.70"
    bool inherits = false;                        // rust-version.workspace = true
    std::optional<std::string> workspace_package; // in [workspace.package]
    bool is_workspace = false;
    std::optional<std::string> malformed; // a value that is neither
};

// Goes line by line, with `table` holding the last header seen; keys before the first header
// belong to no table and are skipped.
Written scan(std::string_view text) {
    Written w;
    std::string table;
    while (!text.empty()) {
        std::size_t eol = text.find('\n');
        std::string_view line = trim(text.substr(0, eol));
        // The last line may have no newline: `npos + 1` would wrap to 0 and hand back the same
        // text forever.
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            std::size_t close = line.find(']');
            // For `[package]`, `close` is 8 and the name is the 7 characters from 1. A header that
            // is never closed gets an empty name, so its keys are skipped.
            std::string_view name = line.substr(1, close == std::string_view::npos ? 0 : close - 1);
            // `[[bin]]` is cut at its first `]`, which leaves `[bin`.
            if (name.starts_with("[")) name.remove_prefix(1);
            table = std::string(trim(name));
            // A subtable is enough: `[workspace.package]` marks a root without a plain
            // `[workspace]`.
            if (table == "workspace" || table.starts_with("workspace.")) w.is_workspace = true;
            continue;
        }
        if (table != "package" && table != "workspace.package") continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (std::size_t hash = value.find(" #"); hash != std::string_view::npos) value = trim(value.substr(0, hash));
        if (table == "package" && key == "rust-version.workspace") {
            w.inherits = value == "true";
            continue;
        }
        if (key != "rust-version" && key != "\"rust-version\"") continue;
        if (table == "package" && value.starts_with("{")) {
            std::string compact;
            // Without its blanks, `{ workspace = true }` has one spelling to compare; any other
            // inline table falls through to `malformed`.
            for (char c : value)
                if (c != ' ' && c != '\t') compact += c;
            if (compact == "{workspace=true}") {
                w.inherits = true;
                continue;
            }
        }
        // The size check keeps a lone quote from serving as both the opening and the closing one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            std::string v(value.substr(1, value.size() - 2));
            (table == "package" ? w.package : w.workspace_package) = v;
        } else {
            w.malformed = std::string(value);
        }
    }
    return w;
}

// `manifest` only names the file in the message; for an inherited value it is the workspace
// root's, where the text stands.
Expected<Release> version_in(const std::string& manifest, const std::string& written) {
    std::optional<Release> r = msrv::parse_minimum(written);
    if (!r)
        return Failure{"`" + manifest + "` has `rust-version = \"" + written +
                       "\"`, which is not a release like 1.70 or 1.70.2"};
    return *r;
}

} // namespace

Expected<Resolver> Resolver::from_option(const std::string& value) {
    if (value == "auto") return Resolver(std::nullopt);
    std::optional<Release> r = msrv::parse_minimum(value);
    if (!r) return Failure{"--msrv takes a release like 1.70 or 1.70.2, or `auto`, not `" + value + "`"};
    return Resolver(*r);
}

Expected<Release> Resolver::for_file(const std::string& path) {
    if (fixed_) return *fixed_;
    std::error_code ec;
    // Made absolute because the parents of `src/lib.rs` would end at `src`, below the current
    // folder's own manifest. On an error the path is empty and the loop is skipped.
    fs::path dir = fs::absolute(path, ec).parent_path();
    for (; !dir.empty(); dir = dir.parent_path()) {
        fs::path manifest = dir / "Cargo.toml";
        if (fs::exists(manifest, ec)) {
            // The Failure is a placeholder, overwritten at once when the key is new.
            auto [at, fresh] = manifests_.try_emplace(manifest.string(), Failure{});
            if (fresh) at->second = from_manifest(manifest.string());
            const Expected<Release>& known = at->second;
            if (known.ok()) return known.value();
            // A nearest manifest that fails ends the climb; no parent is tried in its place.
            return known.error();
        }
        // The root is its own parent, so the path never becomes empty by itself.
        if (dir == dir.root_path()) break;
    }
    return Failure{"--msrv auto: no Cargo.toml above `" + path + "`; give the minimum, as in --msrv 1.70"};
}

Expected<ByFile> for_files(const std::optional<std::string>& option, const std::vector<std::string>& files) {
    if (!option) return ByFile{};
    Expected<Resolver> resolver = Resolver::from_option(*option);
    if (!resolver.ok()) return resolver.error();
    Resolver r = std::move(resolver).value();
    ByFile out;
    for (const std::string& path : files) {
        Expected<Release> m = r.for_file(path);
        if (!m.ok()) return m.error();
        out.emplace(path, m.value());
    }
    return out;
}

// A malformed value is reported before anything else, and the package's own string wins over an
// inheritance.
Expected<Release> from_manifest(const std::string& manifest) {
    Expected<std::string> text = files::read(manifest);
    if (!text.ok()) return text.error();
    Written w = scan(text.value());
    if (w.malformed) return Failure{"`" + manifest + "` has a `rust-version` that is not a string: " + *w.malformed};
    if (w.package) return version_in(manifest, *w.package);
    if (!w.inherits)
        return Failure{"--msrv auto: `" + manifest + "` has no `rust-version`; add one, or give --msrv 1.70"};
    // Inherited: the workspace root is the nearest manifest above with a
    // `[workspace]` table (its own manifest may be the root as well).
    if (w.is_workspace && w.workspace_package) return version_in(manifest, *w.workspace_package);
    std::error_code ec;
    // The first parent_path drops the file name, the second the package's folder:
    // `/w/a/Cargo.toml` starts at `/w`.
    for (fs::path dir = fs::path(manifest).parent_path().parent_path(); !dir.empty(); dir = dir.parent_path()) {
        fs::path root = dir / "Cargo.toml";
        if (fs::exists(root, ec)) {
            Expected<std::string> root_text = files::read(root.string());
            if (!root_text.ok()) return root_text.error();
            Written r = scan(root_text.value());
            // Manifests without a workspace table are passed over; the first one with it settles
            // the search, version or not.
            if (r.is_workspace) {
                if (r.workspace_package) return version_in(root.string(), *r.workspace_package);
                return Failure{"--msrv auto: `" + manifest + "` takes `rust-version` from the workspace, and `" +
                               root.string() + "` has none in `[workspace.package]`"};
            }
        }
        if (dir == dir.root_path()) break;
    }
    return Failure{"--msrv auto: `" + manifest +
                   "` takes `rust-version` from a workspace, and no workspace manifest is above it"};
}

} // namespace corvane::cli::minimum
