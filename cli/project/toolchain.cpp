/*
 * Turns a version name, a block of rustc output or an installed compiler into a Version, or into a
 * Failure worded for the user. resolve picks the route: parse_name for written versions,
 * parse_verbose for text from the input, ask_rustc and ask_toolchain for a compiler that must be
 * run. The last two share run_program, which captures the exit status and both output streams, and
 * version_from, which passes good output on to parse_verbose. Names of nightlies are also checked
 * against the release calendar, because a date alone does not state a release number.
 */
#include "project/toolchain.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "analysis/calendar.hpp"
#include "rustc_verbose.hpp"

// POSIX leaves it to the program to declare this variable; run_program copies the environment from
// it.
extern char** environ;

namespace corvane::cli::toolchain {

namespace {

constexpr std::string_view kForms = "expected a rustc version like 1.70, 1.70.0, 1.70.0-beta.3, 1.86.0-dev, "
                                    "nightly-2025-01-01 or 1.85.0-nightly-2025-01-01, a rustup toolchain "
                                    "(stable, beta, nightly or +TOOLCHAIN), or `-` to read the output of "
                                    "`rustc -vV` from standard input";

Failure unknown(std::string_view name) {
    return Failure{"unknown rustc version `" + std::string(name) + "`: " + std::string(kForms)};
}

std::string minor_text(std::uint16_t minor) { return "1." + std::to_string(minor); }

// Why the calendar gives no release number for the nightly of `date`.
Failure no_nightly_release(Date date, std::string_view name) {
    // Callers come here only once calendar::nightly_release has given nothing, so a date that is
    // not too early is taken to be too late for a 16-bit minor.
    if (calendar::before_first_release(date))
        return Failure{"there are no nightlies of the 1.x line before 1.0.0 (2015-05-15): `" + std::string(name) + "`"};
    return Failure{"the nightly of " + date.to_string() + " would carry a release number past " +
                   minor_text(UINT16_MAX) + ", the largest one a release can have: `" + std::string(name) + "`"};
}

// A nightly of the toolchain name's date, through the core's reader: rustc
// prints the commit date, the day before the name's.
Expected<Version> nightly_of(std::uint16_t minor, Date date, std::string_view name) {
    std::string release = minor_text(minor) + ".0-nightly";
    // For `nightly-2025-01-01` the reader is given the commit date 2024-12-31, so a nightly named
    // by its date compares equal in date to one read from rustc's own output.
    std::optional<Version> v = version::parse_release(release, calendar::add_days(date, -1));
    if (!v) return unknown(name);
    return *v;
}

// Reads the `nightly-DATE` form, where the release number has to come from the calendar. `name` is
// the whole text the user wrote and serves only the messages.
Expected<Version> named_nightly(std::string_view date_text, std::string_view name) {
    std::optional<Date> date = date::parse_iso(date_text);
    if (!date)
        return Failure{"`" + std::string(date_text) + "` in `" + std::string(name) +
                       "` is not a date: expected YYYY-MM-DD, like nightly-2025-01-01"};
    std::optional<calendar::NightlyRelease> release = calendar::nightly_release(*date);
    if (!release) return no_nightly_release(*date, name);
    // Near a beta cut the calendar allows two minors for one date. Neither is picked silently: the
    // failure spells out both full names, either of which dated_nightly then accepts.
    if (release->alternative)
        return Failure{"the nightly of " + date->to_string() + " is " + minor_text(release->minor) + " or " +
                       minor_text(*release->alternative) + ", as the beta branch is cut about then; write " +
                       minor_text(release->minor) + ".0-nightly-" + date->to_string() + " or " +
                       minor_text(*release->alternative) + ".0-nightly-" + date->to_string() +
                       " (`rustc -vV` of that nightly says which)"};
    return nightly_of(release->minor, *date, name);
}

// `1.M.P-nightly-DATE`: the release as written, which must be one the
// calendar allows for that date.
Expected<Version> dated_nightly(std::string_view release, std::string_view date_text, std::string_view name) {
    std::optional<Date> date = date::parse_iso(date_text);
    if (!date) return unknown(name);
    // The suffix cut off by parse_name is put back, so `1.85.0-nightly-2025-01-01` reaches the
    // reader as `1.85.0-nightly` with the date beside it.
    std::optional<Version> v = version::parse_release(std::string(release) + "-nightly", calendar::add_days(*date, -1));
    if (!v) return unknown(name);
    std::optional<calendar::NightlyRelease> expected = calendar::nightly_release(*date);
    if (!expected) return no_nightly_release(*date, name);
    // An empty `alternative` equals no minor, so away from a beta cut only `expected->minor`
    // passes.
    if (v->minor != expected->minor && v->minor != expected->alternative) {
        std::string calendar_says = minor_text(expected->minor);
        if (expected->alternative) calendar_says += " or " + minor_text(*expected->alternative);
        return Failure{"the nightly of " + date->to_string() + " is " + calendar_says + ", not " +
                       minor_text(v->minor) + ": `" + std::string(name) + "`"};
    }
    return *v;
}

} // namespace

// Tries the forms from most to least specific, and the order matters: a name starting with
// `nightly-` holds no release, one with `-nightly-` inside has a release before it and a date
// after it, and one ending in `-nightly` lacks its date. What is left is a stable, beta or dev
// release, read without a date.
Expected<Version> parse_name(std::string_view name) {
    constexpr std::string_view nightly_prefix = "nightly-";
    if (name.starts_with(nightly_prefix)) return named_nightly(name.substr(nightly_prefix.size()), name);
    // The 9 is the length of `-nightly-`, so the second part starts at the date's first digit.
    if (auto at = name.find("-nightly-"); at != std::string_view::npos)
        return dated_nightly(name.substr(0, at), name.substr(at + 9), name);
    if (name.ends_with("-nightly"))
        return Failure{"a nightly needs its date: write `" + std::string(name) + "-YYYY-MM-DD` or nightly-YYYY-MM-DD"};

    std::string release(name);
    // `1.70` is the stable release 1.70.0; rustc always prints three numbers.
    auto dots = std::count(name.begin(), name.end(), '.');
    // Only a bare two-number version is completed: `1.70` becomes `1.70.0`, while `1.70-beta` is
    // passed on as written, because appending there would land after the suffix.
    if (dots == 1 && name.find('-') == std::string_view::npos) release += ".0";
    std::optional<Version> v = version::parse_release(release, none);
    if (!v) return unknown(name);
    return *v;
}

Expected<Version> parse_verbose(std::string_view text) {
    // The full `-vV` output is tried first; the single line of `-V` is a fallback, reached only
    // when that reader gives nothing.
    if (std::optional<Version> v = version::parse_rustc_verbose(text)) return *v;
    // `rustc 1.86.0-nightly (2c6a12ec4 2025-01-31)`: the release, and the
    // commit date as the last word in the parentheses.
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.starts_with("rustc ")) {
        std::string_view rest = line.substr(6);
        // Without a space `find` gives npos and the whole rest is the release, so `rustc 1.70.0`
        // alone is enough.
        std::string_view release = rest.substr(0, rest.find(' '));
        std::optional<Date> commit_date;
        // With no parentheses, or no date in them, `commit_date` stays empty and the reader
        // decides whether the release can do without it. For `(2c6a12ec4 2025-01-31)` the text
        // after the last space is the date.
        if (auto open = rest.find('('), close = rest.find(')', open);
            open != std::string_view::npos && close != std::string_view::npos && close > open) {
            std::string_view inside = rest.substr(open + 1, close - open - 1);
            auto space = inside.rfind(' ');
            commit_date = date::parse_iso(space == std::string_view::npos ? inside : inside.substr(space + 1));
        }
        if (std::optional<Version> v = version::parse_release(release, commit_date)) return *v;
    }
    // Quotes at most 2000 bytes, so a wrong file piped in does not flood the message.
    std::string shown(text.substr(0, 2000));
    if (shown.empty()) shown = "(nothing)";
    return Failure{"cannot read a rustc version from what was given; expected the output of `rustc -vV`, "
                   "with its `release:` line (and `commit-date:` for a nightly), but got:\n" +
                   shown};
}

namespace {

// The two streams are kept apart: the version is read from `out` alone, while `err` serves to
// explain failures.
struct Ran {
    int status = 0; // as waitpid gives it
    std::string out, err;
};

// Runs `argv` (found on PATH), with `extra_env` (`NAME=value`) in its
// environment in place of what it had for those names,
// and collects what it prints.
Expected<Ran> run_program(std::vector<std::string> argv, std::vector<std::string> extra_env) {
    std::string shown = argv[0];
    for (std::size_t i = 1; i < argv.size(); ++i)
        shown += " " + argv[i];
    auto cannot = [&](int code) { return Failure{"cannot run `" + shown + "`: " + std::strerror(code)}; };
    int out_fds[2], err_fds[2];
    if (pipe(out_fds) != 0) return cannot(errno);
    if (pipe(err_fds) != 0) {
        // Saved first, as the calls to close may change errno.
        int code = errno;
        close(out_fds[0]);
        close(out_fds[1]);
        return cannot(code);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_fds[1], STDERR_FILENO);
    // The actions run in the child in the order they were added, so the write ends are already
    // duplicated onto stdout and stderr when the original descriptors are closed.
    for (int fd : {out_fds[0], out_fds[1], err_fds[0], err_fds[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        // The comparison includes the `=`: `RUST_BACKTRACE=0` drops an inherited
        // `RUST_BACKTRACE=1` but would keep a variable whose name merely begins the same way.
        for (const std::string& x : extra_env)
            replaced = replaced || entry.starts_with(std::string_view(x).substr(0, x.find('=') + 1));
        if (!replaced) env.push_back(*e);
    }
    for (std::string& e : extra_env)
        env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    // Returns the error number itself instead of setting errno, hence cannot(spawned) below.
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write ends: while it held them, the reads below would never
    // see the end of the output.
    close(out_fds[1]);
    close(err_fds[1]);
    if (spawned != 0) {
        close(out_fds[0]);
        close(err_fds[0]);
        return cannot(spawned);
    }
    Ran ran;
    // Both pipes at once: a program that fills one while the other is read
    // would wait for ever.
    pollfd fds[2] = {{out_fds[0], POLLIN, 0}, {err_fds[0], POLLIN, 0}};
    std::string* into[2] = {&ran.out, &ran.err};
    int open_pipes = 2;
    char buf[4096];
    while (open_pipes > 0) {
        // Waits without a time limit; a signal only restarts the wait, and any other error gives
        // up on reading.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            // A finished pipe has its descriptor set to -1, which poll skips. Any event leads to a
            // read, not just POLLIN, since a closed pipe may report only a hang-up and it is the
            // read returning 0 that ends it.
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                into[k]->append(buf, std::size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open_pipes;
            }
        }
    }
    // Finds something to close only when poll failed, since the loop otherwise ends with both
    // pipes closed.
    for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    // Waiting comes after the reading, because a child blocked on a full pipe would never exit. It
    // also reaps the child, so no zombie is left.
    while (waitpid(pid, &ran.status, 0) < 0 && errno == EINTR) {
    }
    return ran;
}

// `rustc -vV`'s output read, or why it cannot be; `shown` is the command
// as the messages name it.
Expected<Version> version_from(const Expected<Ran>& ran, std::string_view shown) {
    if (!ran.ok()) return ran.error();
    const Ran& r = ran.value();
    // The exit code has meaning only after a normal exit, so WIFEXITED is asked first; a death by
    // signal is reported with its signal number.
    if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
        std::string how = WIFEXITED(r.status) ? "exit status " + std::to_string(WEXITSTATUS(r.status))
                                              : "killed by signal " + std::to_string(WTERMSIG(r.status));
        std::string said = r.err;
        // Trailing line ends are dropped so that the message can go on after the quoted text, and
        // so that an error stream of nothing but line ends counts as silent.
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
            said.pop_back();
        std::string message = std::string(shown) + " failed (" + how + ")";
        if (!said.empty()) message += ": " + said;
        if (!r.out.empty()) message += "\nIt printed:\n" + r.out;
        if (said.empty() && r.out.empty()) message += ", printing nothing";
        return Failure{message};
    }
    Expected<Version> v = parse_verbose(r.out);
    if (!v.ok()) return Failure{std::string(shown) + ": " + v.error().message};
    return v;
}

// The program's full path, from PATH.
std::optional<std::string> on_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    // The `<=` lets an empty last entry be seen: for `/a:` the second round starts at 2 + 1 = 3,
    // the length, and yields an empty folder. As in a shell, an empty entry means the current
    // folder, and so does an unset PATH here.
    for (std::size_t at = 0; at <= dirs.size();) {
        std::size_t end = std::min(dirs.find(':', at), dirs.size());
        std::string dir(dirs.substr(at, end - at));
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + std::string(program);
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return std::nullopt;
}

} // namespace

Expected<Version> ask_rustc() {
    Expected<Ran> ran = run_program({"rustc", "-vV"}, {});
    if (!ran.ok()) return Failure{ran.error().message + "; install rustc, or name the compiler with --rustc VERSION"};
    return version_from(ran, "`rustc -vV` on PATH");
}

std::optional<std::string> toolchain_name(std::string_view value) {
    if (value == "stable" || value == "beta" || value == "nightly") return std::string(value);
    // A lone `+` gives an empty name rather than nothing, so it goes on to ask_toolchain and gets
    // that function's message about toolchain names.
    if (value.starts_with("+")) return std::string(value.substr(1));
    return std::nullopt;
}

Expected<Version> ask_toolchain(std::string_view name) {
    std::string shown = "rustc +" + std::string(name) + " -vV";
    // These names are stopped before anything runs: a leading `-` could be taken for an option by
    // `rustup run`, and an empty name would leave a bare `+`.
    if (name.empty() || name.starts_with("-") || name.find_first_of(" \t\n/") != std::string_view::npos)
        return Failure{"`+" + std::string(name) +
                       "` names no toolchain: write it as rustup does, like +nightly or "
                       "+1.70.0"};
    // rustup's `rustc` takes `+TOOLCHAIN`; another rustc on PATH would take
    // it for a file name, so the one beside rustup is asked.
    std::optional<std::string> rustup = on_path("rustup");
    if (!rustup)
        return Failure{"`" + shown +
                       "` needs rustup, which is not on PATH: install it, or name the version, like "
                       "--rustc 1.70 or --rustc nightly-2025-01-01"};
    // on_path always puts a `/` before the program, so this keeps the folder with its slash:
    // `/u/bin/rustup` gives `/u/bin/rustc`.
    std::string proxy = rustup->substr(0, rustup->rfind('/') + 1) + "rustc";
    std::vector<std::string> argv{proxy, "+" + std::string(name), "-vV"};
    // Where rustup keeps its proxies elsewhere, it runs the toolchain's own.
    if (access(proxy.c_str(), X_OK) != 0) {
        // `shown` changes together with `argv`, so that a failure names the command that was
        // really run.
        argv = {*rustup, "run", std::string(name), "rustc", "-vV"};
        shown = "rustup run " + std::string(name) + " rustc -vV";
    }
    // A missing toolchain is an error here, never a download; and rustup's
    // backtrace of its own error says nothing to the user.
    Expected<Ran> ran = run_program(argv, {"RUSTUP_AUTO_INSTALL=0", "RUST_BACKTRACE=0"});
    Expected<Version> v = version_from(ran, "`" + shown + "`");
    // When the program wrote to its error stream, that text is normally the explanation and the
    // failure goes out as it is. The advice on installing is added only when it could not be
    // started or left that stream empty.
    if (!v.ok() && ran.ok() && !ran.value().err.empty()) return v;
    if (!v.ok())
        return Failure{v.error().message +
                       "\n`rustup toolchain list` shows the installed toolchains; `rustup toolchain "
                       "install " +
                       std::string(name) + "` installs this one"};
    return v;
}

// A null `value` means the option was not given. Toolchain words are tested before parse_name,
// which would refuse a bare `stable` or `nightly`. Only `-` touches `input`, which is then read to
// its end.
Expected<Version> resolve(const std::string* value, std::istream& input) {
    if (value == nullptr) return ask_rustc();
    if (std::optional<std::string> toolchain = toolchain_name(*value)) return ask_toolchain(*toolchain);
    if (*value != "-") return parse_name(*value);
    std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    return parse_verbose(text);
}

// All three numbers are always written, so a version given as `1.70` is shown as `1.70.0`. Only a
// nightly carries a date, and a beta is shown without its number.
std::string describe(const Version& v) {
    std::string s = "1." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    switch (v.channel.kind) {
    case Channel::Stable: break;
    case Channel::Beta: s += "-beta"; break;
    case Channel::Nightly: s += "-nightly-" + v.channel.date.to_string(); break;
    case Channel::Dev: s += "-dev"; break;
    }
    return s;
}

} // namespace corvane::cli::toolchain
