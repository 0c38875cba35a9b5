// The messages rustc words otherwise from one release to another, each as
// the compiler asked about words it: a command reports what that compiler
// would say, not what the newest one says.
#pragma once

#include <string_view>

#include "version.hpp"

namespace corvane::cli::wording {

enum class Said : unsigned char {
    FileModule,      // a `mod name;` in a macro's input
    UnresolvedMacro, // a path to a macro the crate does not have
};

// The text as `rustc` words it; as the newest release does without one.
// The `{}` in a text stands for a name (`sinc`, `cv`), given in order.
std::string_view words(Said said, const Version* rustc);

} // namespace corvane::cli::wording
