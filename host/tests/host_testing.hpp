// Small helpers shared by the host's tests.
#ifndef CORVANE_TESTS_UNIT_HOST_HOST_TESTING_HPP
#define CORVANE_TESTS_UNIT_HOST_HOST_TESTING_HPP

#include "lexer.hpp"
#include "printer.hpp"

#include <gtest/gtest.h>

#include <span>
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

// The table's side of the arena, as the core sees it.
inline cv_str str(std::string_view s) { return {s.data(), s.size()}; }
inline std::string_view text(cv_str s) { return {s.ptr, s.len}; }

inline std::span<const cv_token> read(Arena& arena, cv_stream stream) {
    cv_tokens t = arena.table()->stream_read(arena.table()->ctx, stream);
    return {t.ptr, t.len};
}

inline cv_stream build(Arena& arena, std::span<const cv_op> ops) {
    return arena.table()->stream_build(arena.table()->ctx, ops.data(), ops.size());
}

// Steps of `stream_build`; a span of 0 is the call site.
inline cv_op ident_op(std::string_view text, cv_span span = 0) { return {CV_OP_IDENT, 0, span, CV_ALONE, str(text)}; }
inline cv_op punct_op(char ch, cv_spacing spacing = CV_ALONE, cv_span span = 0) {
    return {CV_OP_PUNCT, static_cast<unsigned char>(ch), span, spacing, {}};
}
inline cv_op string_op(std::string_view value, cv_span span = 0) {
    return {CV_OP_STRING, 0, span, CV_ALONE, str(value)};
}
inline cv_op open_op(cv_kind delimiter, cv_span span = 0) { return {CV_OP_OPEN, delimiter, span, CV_ALONE, {}}; }
inline cv_op close_op() { return {CV_OP_CLOSE, 0, 0, CV_ALONE, {}}; }
inline cv_op tree_op(cv_tree tree) { return {CV_OP_TREE, tree, 0, CV_ALONE, {}}; }
inline cv_op stream_op(cv_stream stream) { return {CV_OP_STREAM, stream, 0, CV_ALONE, {}}; }

} // namespace corvane::host::testing

#endif
