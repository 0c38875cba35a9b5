#include "project/manifest.hpp"

#include <system_error>

#include "project/files.hpp"

namespace corvane::cli::manifest {

namespace fs = std::filesystem;

std::optional<fs::path> nearest(const fs::path& dir) {
    std::error_code ec;
    fs::path at = fs::absolute(dir, ec).lexically_normal();
    if (ec) return std::nullopt;
    for (;;) {
        fs::path manifest = at / "Cargo.toml";
        if (fs::exists(manifest, ec)) return manifest;
        if (at == at.parent_path() || at.empty()) return std::nullopt;
        at = at.parent_path();
    }
}

std::string_view key_of(Field field) { return field == Field::RustVersion ? "rust-version" : "edition"; }

namespace {

// TOML, as much as a manifest's keys need: every key and its value are
// read (so that a table header inside a string is no header), and the
// values kept are strings, booleans and arrays of strings.
struct Value {
    enum Kind { String, Bool, Array, Table, Other } kind = Other;
    std::string text;               // String; "true"/"false" for Bool
    std::vector<std::string> items; // Array, of its strings
    bool all_strings = true;        // Array
};

using Key = std::vector<std::string>;

class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    Expected<std::map<Key, Value>> run() {
        Key table;
        while (skip_blank_lines(), i_ < s_.size()) {
            if (s_[i_] == '[') {
                bool array = at(i_ + 1) == '[';
                i_ += array ? 2 : 1;
                Key name;
                if (!key(name)) return error("a table name");
                if (at(i_) != ']' || (array && at(i_ + 1) != ']')) return error("`]` after a table name");
                i_ += array ? 2 : 1;
                table = name;
                out_[table].kind = Value::Table;
            } else {
                Key name = table;
                if (!key(name)) return error("a key");
                skip_spaces();
                if (at(i_) != '=') return error("`=` after a key");
                ++i_;
                skip_spaces();
                if (!value(name)) return error("a value");
            }
            skip_spaces();
            if (at(i_) == '#') skip_comment();
            if (i_ < s_.size() && s_[i_] != '\n' && !(s_[i_] == '\r' && at(i_ + 1) == '\n'))
                return error("the end of the line");
        }
        return std::move(out_);
    }

private:
    char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }

    Failure error(std::string_view expected) const {
        std::size_t line = 1;
        for (std::size_t k = 0; k < i_ && k < s_.size(); ++k)
            line += s_[k] == '\n';
        return Failure{"line " + std::to_string(line) + ": expected " + std::string(expected)};
    }

    void skip_spaces() {
        while (at(i_) == ' ' || at(i_) == '\t')
            ++i_;
    }
    void skip_comment() {
        while (i_ < s_.size() && s_[i_] != '\n')
            ++i_;
    }
    // Blanks, comments and line breaks, as between the lines of a table
    // and the items of an array.
    void skip_blank_lines() {
        for (;;) {
            skip_spaces();
            if (at(i_) == '#') skip_comment();
            if (at(i_) == '\n') {
                ++i_;
            } else if (at(i_) == '\r' && at(i_ + 1) == '\n') {
                i_ += 2;
            } else {
                return;
            }
        }
    }

    static bool bare(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    }

    // A dotted key, its parts appended to `out`.
    bool key(Key& out) {
        for (;;) {
            skip_spaces();
            std::string part;
            if (at(i_) == '"' || at(i_) == '\'') {
                if (!string(part)) return false;
            } else {
                std::size_t from = i_;
                while (bare(at(i_)))
                    ++i_;
                if (i_ == from) return false;
                part = std::string(s_.substr(from, i_ - from));
            }
            out.push_back(std::move(part));
            skip_spaces();
            if (at(i_) != '.') return true;
            ++i_;
        }
    }

    // A string of any of TOML's four forms; escapes are decoded as far as a
    // path or a version needs (the rest are kept as written).
    bool string(std::string& out) {
        char quote = s_[i_];
        bool multi = at(i_ + 1) == quote && at(i_ + 2) == quote;
        i_ += multi ? 3 : 1;
        if (multi && at(i_) == '\n') ++i_;
        if (multi && at(i_) == '\r' && at(i_ + 1) == '\n') i_ += 2;
        for (;;) {
            if (i_ >= s_.size()) return false;
            char c = s_[i_];
            if (c == quote) {
                if (!multi) {
                    ++i_;
                    return true;
                }
                if (at(i_ + 1) == quote && at(i_ + 2) == quote) {
                    i_ += 3;
                    // Up to two more quotes belong to the string.
                    for (int extra = 0; extra < 2 && at(i_) == quote; ++extra, ++i_)
                        out += quote;
                    return true;
                }
            }
            if (c == '\n' && !multi) return false;
            if (c == '\\' && quote == '"') {
                char e = at(i_ + 1);
                i_ += 2;
                switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case '\n':
                case ' ':
                case '\t':
                case '\r':
                    if (!multi) return false;
                    // A line-ending backslash drops the blanks after it.
                    while (at(i_) == ' ' || at(i_) == '\t' || at(i_) == '\n' || at(i_) == '\r')
                        ++i_;
                    break;
                default: out += '\\'; out += e;
                }
                continue;
            }
            out += c;
            ++i_;
        }
    }

    // A value, kept under `name` unless it is empty (an item of an array).
    bool value(const Key& name) {
        Value v;
        char c = at(i_);
        if (c == '"' || c == '\'') {
            v.kind = Value::String;
            if (!string(v.text)) return false;
        } else if (c == '[') {
            v.kind = Value::Array;
            ++i_;
            for (;;) {
                skip_blank_lines();
                if (at(i_) == ']') break;
                if (at(i_) == '"' || at(i_) == '\'') {
                    std::string item;
                    if (!string(item)) return false;
                    v.items.push_back(std::move(item));
                } else {
                    v.all_strings = false;
                    if (!value(Key{})) return false;
                }
                skip_blank_lines();
                if (at(i_) == ',') {
                    ++i_;
                } else if (at(i_) != ']') {
                    return false;
                }
            }
            ++i_;
        } else if (c == '{') {
            // Over lines and with a comma after the last entry, as cargo
            // takes them (TOML 1.1).
            v.kind = Value::Table;
            ++i_;
            for (;;) {
                skip_blank_lines();
                if (at(i_) == '}') break;
                Key inner = name;
                if (!key(inner)) return false;
                if (name.empty()) inner.clear();
                skip_spaces();
                if (at(i_) != '=') return false;
                ++i_;
                skip_spaces();
                if (!value(inner)) return false;
                skip_blank_lines();
                if (at(i_) == ',') {
                    ++i_;
                } else if (at(i_) != '}') {
                    return false;
                }
            }
            ++i_;
        } else {
            // A number, a date or a boolean: up to what ends a value.
            std::size_t from = i_;
            while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != ']' && s_[i_] != '}' && s_[i_] != '#' &&
                   s_[i_] != '\n' && s_[i_] != '\r')
                ++i_;
            std::string_view word = s_.substr(from, i_ - from);
            while (!word.empty() && (word.back() == ' ' || word.back() == '\t'))
                word.remove_suffix(1);
            if (word.empty()) return false;
            if (word == "true" || word == "false") {
                v.kind = Value::Bool;
                v.text = std::string(word);
            }
        }
        if (name.empty()) return true;
        // `a.b = 1` makes `a` a table, as `[a]` and `a = { b = 1 }` do.
        for (std::size_t n = 1; n < name.size(); ++n) {
            auto [prefix, fresh] = out_.try_emplace(Key(name.begin(), name.begin() + std::ptrdiff_t(n)));
            if (fresh) prefix->second.kind = Value::Table;
        }
        out_[name] = std::move(v);
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::map<Key, Value> out_;
};

const Value* find(const std::map<Key, Value>& keys, const Key& key) {
    auto it = keys.find(key);
    return it == keys.end() ? nullptr : &it->second;
}

// Whether cargo's workspace at `root` leaves out the package of `manifest`:
// a folder of `exclude` holds it, and no folder named in `members` does.
bool excluded(const fs::path& root, const Manifest& workspace, const fs::path& manifest) {
    auto holds = [&](const std::string& folder) {
        fs::path dir = (root / folder).lexically_normal();
        auto d = dir.begin(), m = manifest.begin();
        for (; d != dir.end() && m != manifest.end(); ++d, ++m) {
            if (d->empty()) break; // a trailing separator
            if (*d != *m) return false;
        }
        return d == dir.end() || d->empty();
    };
    for (const std::string& member : workspace.members)
        if (holds(member)) return false;
    for (const std::string& folder : workspace.exclude)
        if (holds(folder)) return true;
    return false;
}

} // namespace

Expected<Manifest> parse(std::string_view text, const std::string& name) {
    Expected<std::map<Key, Value>> read = Reader(text).run();
    if (!read.ok()) return Failure{"`" + name + "` is not TOML that cargo reads: " + read.error().message};
    const std::map<Key, Value>& keys = read.value();
    Manifest m;
    auto wrong = [&](std::string_view key, std::string_view expected) {
        return Failure{"`" + name + "` has a `" + std::string(key) + "` that is not " + std::string(expected)};
    };
    // A table is there when a key is under it, `package.name = "…"` too.
    auto has = [&](const std::string& table) {
        auto it = keys.lower_bound(Key{table});
        return it != keys.end() && !it->first.empty() && it->first.front() == table;
    };
    m.package = has("package");
    m.workspace = has("workspace");
    for (Field field : {Field::RustVersion, Field::Edition}) {
        std::string key(key_of(field));
        if (const Value* v = find(keys, {"package", key})) {
            if (v->kind == Value::String) {
                m.fields[field].value = v->text;
            } else if (v->kind == Value::Table) {
                const Value* w = find(keys, {"package", key, "workspace"});
                if (!w || w->kind != Value::Bool || w->text != "true")
                    return wrong("package." + key, "a string or `{ workspace = true }`");
                m.fields[field].inherited = true;
            } else {
                return wrong("package." + key, "a string");
            }
        }
        if (const Value* v = find(keys, {"workspace", "package", key})) {
            if (v->kind != Value::String) return wrong("workspace.package." + key, "a string");
            m.workspace_fields[field] = v->text;
        }
    }
    if (const Value* v = find(keys, {"package", "workspace"})) {
        if (v->kind != Value::String) return wrong("package.workspace", "a string");
        m.workspace_path = v->text;
    }
    for (auto [list, key] : {std::pair{&m.members, "members"}, std::pair{&m.exclude, "exclude"}}) {
        if (const Value* v = find(keys, {"workspace", key})) {
            if (v->kind != Value::Array || !v->all_strings)
                return wrong(std::string("workspace.") + key, "a list of folders");
            *list = v->items;
        }
    }
    if (m.workspace && m.workspace_path)
        return Failure{"`" + name + "` has both `package.workspace` and `[workspace]`, which cargo refuses"};
    return m;
}

Expected<const Manifest*> Packages::read(const fs::path& path) {
    auto [at, fresh] = read_.try_emplace(path, Failure{});
    if (fresh) {
        Expected<std::string> text = files::read(path.string());
        if (text.ok())
            at->second = parse(text.value(), path.string());
        else
            at->second = std::move(text).error();
    }
    if (!at->second.ok()) return at->second.error();
    return &at->second.value();
}

Expected<fs::path> Packages::of_file(const std::string& file) {
    fs::path dir = fs::path(file).parent_path();
    auto [at, fresh] = nearest_.try_emplace(dir);
    if (fresh) at->second = nearest(dir.empty() ? fs::path(".") : dir);
    if (!at->second) return Failure{"no Cargo.toml above `" + file + "`"};
    return *at->second;
}

Expected<fs::path> Packages::workspace_root(const fs::path& manifest, const Manifest& package, std::string_view key) {
    if (package.workspace) return manifest;
    if (package.workspace_path)
        return (manifest.parent_path() / *package.workspace_path / "Cargo.toml").lexically_normal();
    // The folders above the package's own, nearest first; a manifest there
    // either is a root that claims the package, or points at one.
    for (fs::path dir = manifest.parent_path(); dir != dir.parent_path();) {
        dir = dir.parent_path();
        std::optional<fs::path> above = nearest(dir);
        if (!above) break;
        Expected<const Manifest*> m = read(*above);
        if (!m.ok()) return m.error();
        if (m.value()->workspace && !excluded(above->parent_path(), *m.value(), manifest)) return *above;
        if (m.value()->workspace_path)
            return (above->parent_path() / *m.value()->workspace_path / "Cargo.toml").lexically_normal();
        dir = above->parent_path();
    }
    return Failure{"`" + manifest.string() + "` takes `" + std::string(key) +
                   "` from its workspace, and no workspace above it claims it"};
}

Expected<std::optional<std::string>> Packages::field(const fs::path& manifest, Field field) {
    Expected<const Manifest*> read_package = read(manifest);
    if (!read_package.ok()) return read_package.error();
    const Manifest& package = *read_package.value();
    auto written = package.fields.find(field);
    if (written == package.fields.end()) return std::optional<std::string>();
    if (!written->second.inherited) return std::optional<std::string>(written->second.value);
    std::string key(key_of(field));
    Expected<fs::path> root = workspace_root(manifest, package, key);
    if (!root.ok()) return root.error();
    Expected<const Manifest*> read_root = read(root.value());
    if (!read_root.ok()) return read_root.error();
    const Manifest& workspace = *read_root.value();
    if (!workspace.workspace)
        return Failure{"`" + manifest.string() + "` takes `" + key + "` from the workspace at `" +
                       root.value().string() + "`, which has no `[workspace]`"};
    auto inherited = workspace.workspace_fields.find(field);
    if (inherited == workspace.workspace_fields.end())
        return Failure{"`" + manifest.string() + "` takes `" + key + "` from the workspace, and `" +
                       root.value().string() + "` has none in `[workspace.package]`"};
    return std::optional<std::string>(inherited->second);
}

} // namespace corvane::cli::manifest
