/*
 * Turns what the user says about the compiler into a Version, or into a Failure whose text can be
 * shown as it is. resolve chooses the source: the rustc on PATH, a typed name, or `rustc -vV`
 * output piped in. The last two go through parse_name and parse_verbose, and ask_rustc ends in
 * parse_verbose as well, so a live compiler and pasted output are read by the same rules. Typed
 * nightlies are also checked against the release calendar, because a date alone may not settle the
 * minor version.
 */
#include "toolchain.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "calendar.hpp"

extern char** environ;

namespace corvane::cli::toolchain {

namespace {

// Ends the message that unknown builds, so it has to list the forms parse_name accepts; a form
// added there belongs here too.
constexpr std::string_view kForms = "expected a rustc version like 1.70, 1.70.0, 1.70.0-beta.3, 1.86.0-dev, "
                                    "nightly-2025-01-01 or 1.85.0-nightly-2025-01-01, or `-` to read the "
                                    "output of `rustc -vV` from standard input";

Failure unknown(std::string_view name) {
    return Failure{"unknown rustc version `" + std::string(name) + "`: " + std::string(kForms)};
}

std::string minor_text(std::uint16_t minor) { return "1." + std::to_string(minor); }

// A nightly of the toolchain name's date, through the core's reader: rustc
// prints the commit date, the day before the name's.
Expected<Version> nightly_of(std::uint16_t minor, Date date, std::string_view name) {
    // For 1.85 and the name's date 2025-01-01 this parses `1.85.0-nightly` with the commit date
    // 2024-12-31.
    std::string release = minor_text(minor) + ".0-nightly";
    std::optional<Version> v = version::parse_release(release, calendar::add_days(date, -1));
    if (!v) return unknown(name);
    return *v;
}

Expected<Version> named_nightly(std::string_view date_text, std::string_view name) {
    std::optional<Date> date = date::parse_iso(date_text);
    if (!date)
        return Failure{"`" + std::string(date_text) + "` in `" + std::string(name) +
                       "` is not a date: expected YYYY-MM-DD, like nightly-2025-01-01"};
    std::optional<calendar::NightlyRelease> release = calendar::nightly_release(*date);
    if (!release)
        return Failure{"there are no nightlies of the 1.x line before 1.0.0 (2015-05-15): `" + std::string(name) + "`"};
    // Around a branch date two minors are possible, and guessing could give the wrong one. The
    // message offers both in the `1.M.0-nightly-DATE` form, which dated_nightly accepts for either
    // minor.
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
    // The calendar is asked about the date in the name, while the Version gets the day before it
    // as its commit date; mixing the two shifts the result by a day.
    std::optional<Version> v = version::parse_release(std::string(release) + "-nightly", calendar::add_days(*date, -1));
    if (!v) return unknown(name);
    std::optional<calendar::NightlyRelease> expected = calendar::nightly_release(*date);
    if (!expected)
        return Failure{"there are no nightlies of the 1.x line before 1.0.0 (2015-05-15): `" + std::string(name) + "`"};
    // alternative is an optional: when it is empty it compares unequal to any minor, so only
    // expected->minor can then match.
    if (v->minor != expected->minor && v->minor != expected->alternative) {
        std::string calendar_says = minor_text(expected->minor);
        if (expected->alternative) calendar_says += " or " + minor_text(*expected->alternative);
        return Failure{"the nightly of " + date->to_string() + " is " + calendar_says + ", not " +
                       minor_text(v->minor) + ": `" + std::string(name) + "`"};
    }
    return *v;
}

} // namespace

Expected<Version> parse_name(std::string_view name) {
    constexpr std::string_view nightly_prefix = "nightly-";
    // The forms are tried from the most marked to the plainest. A nightly without a date has to be
    // caught before the plain release is parsed, so that the user is told what to add.
    if (name.starts_with(nightly_prefix)) return named_nightly(name.substr(nightly_prefix.size()), name);
    // The 9 is the length of `-nightly-`. In `1.85.0-nightly-2025-01-01` it is found at 6, giving
    // the release `1.85.0` and the date from 15 on.
    if (auto at = name.find("-nightly-"); at != std::string_view::npos)
        return dated_nightly(name.substr(0, at), name.substr(at + 9), name);
    if (name.ends_with("-nightly"))
        return Failure{"a nightly needs its date: write `" + std::string(name) + "-YYYY-MM-DD` or nightly-YYYY-MM-DD"};

    std::string release(name);
    // `1.70` is the stable release 1.70.0; rustc always prints three numbers.
    auto dots = std::count(name.begin(), name.end(), '.');
    // Only a bare `1.70` is completed. `1.70-beta` also has one dot, but its hyphen keeps `.0`
    // from landing after the channel.
    if (dots == 1 && name.find('-') == std::string_view::npos) release += ".0";
    std::optional<Version> v = version::parse_release(release, none);
    if (!v) return unknown(name);
    return *v;
}

// Tries the full `rustc -vV` reader first and falls back to the single line that plain `rustc -V`
// prints. Only the first line counts in the fallback, and a date that is missing or unreadable is
// passed on as no date, leaving parse_release to decide.
Expected<Version> parse_verbose(std::string_view text) {
    if (std::optional<Version> v = version::parse_rustc_verbose(text)) return *v;
    // `rustc 1.86.0-nightly (2c6a12ec4 2025-01-31)`: the release, and the
    // commit date as the last word in the parentheses.
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.starts_with("rustc ")) {
        std::string_view rest = line.substr(6);
        std::string_view release = rest.substr(0, rest.find(' '));
        std::optional<Date> commit_date;
        if (auto open = rest.find('('), close = rest.find(')', open);
            open != std::string_view::npos && close != std::string_view::npos && close > open) {
            std::string_view inside = rest.substr(open + 1, close - open - 1);
            // From `2c6a12ec4 2025-01-31` this keeps `2025-01-31`; with no space, the whole of the
            // parentheses is tried as the date.
            auto space = inside.rfind(' ');
            commit_date = date::parse_iso(space == std::string_view::npos ? inside : inside.substr(space + 1));
        }
        if (std::optional<Version> v = version::parse_release(release, commit_date)) return *v;
    }
    // Bounds the echo, since standard input may hold a text of any size.
    std::string shown(text.substr(0, 2000));
    if (shown.empty()) shown = "(nothing)";
    return Failure{"cannot read a rustc version from what was given; expected the output of `rustc -vV`, "
                   "with its `release:` line (and `commit-date:` for a nightly), but got:\n" +
                   shown};
}

// Runs the child with its standard output on a pipe, reads to the end, and only then collects its
// status. Waiting first could hang: a child that fills the pipe blocks until someone reads. Its
// standard error is not redirected.
Expected<Version> ask_rustc() {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return Failure{std::string("cannot run `rustc -vV`: ") + std::strerror(errno)};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These run in the child in the order they are added: standard output must become the pipe
    // before the original descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    char program[] = "rustc";
    char flag[] = "-vV";
    char* argv[] = {program, flag, nullptr};
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, which is why the message below uses spawned
    // and not errno.
    int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go, or read would never report the end of the
    // output.
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        return Failure{std::string("cannot run `rustc -vV`: ") + std::strerror(spawned) +
                       "; install rustc, or name the compiler with --rustc VERSION"};
    }
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = read(pipe_fds[0], buf, sizeof buf);
        if (n > 0) {
            text.append(buf, std::size_t(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipe_fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                            : "killed by signal " + std::to_string(WTERMSIG(status));
        return Failure{
            "`rustc -vV` failed (" + how + ")" +
            (text.empty() ? std::string(", printing nothing on its standard output") : "; it printed:\n" + text)};
    }
    // The prefix tells the user that the unreadable text came from the rustc on PATH, not from
    // something they typed.
    Expected<Version> v = parse_verbose(text);
    if (!v.ok()) return Failure{"`rustc -vV` on PATH: " + v.message()};
    return v;
}

Expected<Version> resolve(const std::string* value, std::istream& input) {
    if (value == nullptr) return ask_rustc();
    if (*value != "-") return parse_name(*value);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    return parse_verbose(text);
}

// The beta number is not shown, so a beta reads like `1.70.0-beta`; a nightly carries the date
// stored in its channel.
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
