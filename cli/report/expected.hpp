// A value or the message that says why there is none: how the command line
// passes failures up to the command that reports them, in the core's result
// type.
#pragma once

#include <string>

#include "use.hpp"

namespace corvane::cli {

struct Failure {
    std::string message;
};

template <class T> using Expected = Result<T, Failure>;

} // namespace corvane::cli
