// Small helpers shared by the host's tests.
#ifndef CORVANE_TESTS_UNIT_HOST_HOST_TESTING_HPP
#define CORVANE_TESTS_UNIT_HOST_HOST_TESTING_HPP

#include "lexer.hpp"
#include "printer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace corvane::host::testing {

// Lexes source that the test expects to be well-formed; 0 (and a test
// failure naming the error) otherwise.
inline cv_stream lexed(Arena& arena, std::string_view source, bool invisible_groups = false) {
    LexOptions options;
    options.invisible_groups = invisible_groups;
    Lexed r = lex(arena, source, options);
    if (!r.ok()) {
        ADD_FAILURE() << "lexing `" << source << "` failed: " << r.error->message << " at " << r.error->offset;
        return 0;
    }
    return r.stream;
}

// The plain printing with invisible groups shown: it shows every token, its
// spacing (no space after a joint punctuation) and the group structure.
inline std::string shown(const Arena& arena, cv_stream stream) {
    PrintOptions options;
    options.show_invisible = true;
    return print(arena, stream, options);
}

inline std::string compact(const Arena& arena, cv_stream stream) {
    PrintOptions options;
    options.compact = true;
    return print(arena, stream, options);
}

} // namespace corvane::host::testing

#endif
