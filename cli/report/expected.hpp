// How the command passes failures up, in one idiom:
//
// - What a user can cause (a bad argument, a path that cannot be read, a
//   manifest that says too little) is a value: `Expected<T>`, the value or
//   the `Failure` that says why there is none, in the core's result type;
//   or, where the caller says more than a message, `Expected<T, E>` with a
//   failure of its own (`UsageError`, which points to the help).
// - What has been said already is an `ExitStatus` (report/status.hpp): a
//   command gives one once everything it found is written.
// - A fault of the command's own is an exception, never a value: it is
//   reported as an internal error of corvane at the use it met (the driver)
//   or by the entry, and ends in exit status 2, never in a success.
#pragma once

#include <string>

#include "use.hpp"

namespace corvane::cli {

struct Failure {
    std::string message;
};

template <class T, class E = Failure> using Expected = Result<T, E>;

} // namespace corvane::cli
