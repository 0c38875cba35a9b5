// The exit statuses, the same for every command, with what each means: the
// one list that the help prints and the command's documentation follows.
#pragma once

#include <string_view>

namespace corvane::cli {

// What a command gives once it has said everything, its failures included.
enum ExitStatus : int {
    kOk = 0,
    kFalse = 1,
    kMalformed = 2,
    kUsage = 3,
};

struct StatusMeaning {
    ExitStatus status;
    std::string_view meaning;
};

inline constexpr StatusMeaning kStatusMeanings[] = {
    {kOk, "done; `eval`: every selector holds"},
    {kFalse, "`eval`: a selector does not hold; `prune`, `migrate`: there is something to prune, to migrate"},
    {kMalformed, "a malformed selector or use, a file that cannot be read, lexed or written, output that cannot "
                 "be written (a full disk or a closed standard output: nothing is reported as done that was not), "
                 "or (`check --deny-dead`) a gate to prune"},
    {kUsage, "a bad command line, or an unknown compiler or minimum version"},
};

// A reader that stops reading (`corvane matrix | head`) ends the command by
// SIGPIPE, as it ends cat or grep: nothing is lost that anyone reads, and
// the shell's pipeline status says so. A closed or full output is exit 2.
inline constexpr std::string_view kClosedPipe =
    "A reader that stops reading (`| head`) ends the command by SIGPIPE, as it ends `cat`.";

} // namespace corvane::cli
