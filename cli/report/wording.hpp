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
    ConstTwice,      // `const` added to a `const fn`
    ConstTwiceHelp,
    ConstInTrait, // `const` on a fn of a trait: message, then its label
    ConstInTraitLabel,
    ConstInTraitImpl, // ... of a trait impl
    ConstInTraitImplLabel,
    ConstRemovalHelp, // how to mend either of those; empty where rustc offers none
    ConstAndAsync,    // `const` added to an `async fn`
    ConstAndAsyncLabel,
    ConstInExtern, // `const` on a fn of an `extern` block
    ConstInExternHelp,
    InExternBlock, // the label on the block
};

// The text as `rustc` words it; as the newest release does without one.
// The `{}` in a text stands for a name (`sinc`, `cv`), given in order.
std::string_view words(Said said, const Version* rustc);

// Whether `rustc` places the error of `ConstInExtern` on the `const`
// token, where older releases place it on the function's name.
bool extern_error_on_const(const Version* rustc);

} // namespace corvane::cli::wording
