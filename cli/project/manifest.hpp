// What the commands read of a package's Cargo.toml, found and inherited as
// cargo finds and inherits it: the nearest manifest above a file is its
// package's, and a field written `field.workspace = true` comes from the
// workspace root that cargo would take (`package.workspace`, or the nearest
// `[workspace]` above whose `exclude` does not name the package).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/expected.hpp"

namespace corvane::cli::manifest {

// The nearest `Cargo.toml` in `dir` or a folder above it: the first that
// exists, as cargo looks for the manifest of the folder it runs in. The
// one walk up the folders that every command's reading of manifests takes.
std::optional<std::filesystem::path> nearest(const std::filesystem::path& dir);

// A field of `[package]` that a workspace may give its members.
enum class Field { RustVersion, Edition };
std::string_view key_of(Field field); // `rust-version`, `edition`

// The part of a manifest the commands read.
struct Manifest {
    bool package = false; // has `[package]`
    struct Written {
        std::optional<std::string> value; // field = "…"
        bool inherited = false;           // field.workspace = true
    };
    std::map<Field, Written> fields;               // of [package]
    std::optional<std::string> workspace_path;     // package.workspace = "…"
    bool workspace = false;                        // has `[workspace]`
    std::map<Field, std::string> workspace_fields; // of [workspace.package]
    std::vector<std::string> members, exclude;     // of [workspace]
    // The package's dependencies, of every kind and target: the name each is
    // known by in the package's code (its key) and the package it is.
    struct Dependency {
        std::string name;
        std::optional<std::string> package; // `package = "…"`; none: the key's own
        bool inherited = false;             // `name.workspace = true`
    };
    std::vector<Dependency> dependencies;
    std::map<std::string, std::optional<std::string>, std::less<>>
        workspace_dependencies; // the same of [workspace.dependencies]
};

// The manifest's text read as TOML, as far as those keys need; a failure
// for what is not TOML, or a key of the wrong type. `name` is for messages.
Expected<Manifest> parse(std::string_view text, const std::string& name);

// Manifests read as the commands need them, each file once.
class Packages {
public:
    // The manifest of the package `file` belongs to: the nearest above it.
    Expected<std::filesystem::path> of_file(const std::string& file);
    // The field as the package has it, inherited from its workspace when it
    // says so; none when the package does not set it.
    Expected<std::optional<std::string>> field(const std::filesystem::path& manifest, Field field);

    // The names by which the code of the package of `manifest` reaches the
    // package `crate`: the keys of its dependencies on it (renamed with
    // `package = "…"`, or inherited from the workspace). Empty when it has
    // no dependency on it.
    Expected<std::vector<std::string>> names_of(const std::filesystem::path& manifest, std::string_view crate);

private:
    Expected<const Manifest*> read(const std::filesystem::path& path);
    // The workspace root cargo takes for the package of `manifest`, which
    // takes `key` from it.
    Expected<std::filesystem::path> workspace_root(const std::filesystem::path& manifest, const Manifest& package,
                                                   std::string_view key);

    std::map<std::filesystem::path, Expected<Manifest>> read_;
    // The nearest manifest of each folder files were in: most files share
    // their folder with others.
    std::map<std::filesystem::path, std::optional<std::filesystem::path>> nearest_;
};

} // namespace corvane::cli::manifest
