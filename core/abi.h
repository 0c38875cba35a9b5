/* The whole boundary between the corvane core (C++) and a host of token
 * streams: the Rust bridge over `proc_macro`, or the in-process host used by
 * the unit tests, fuzzers, benchmarks and the command line.
 *
 * Rules every host and the core keep:
 * - Objects live on the host side and are named by 32-bit handles. A handle is
 *   valid from the host operation that returns it until the macro call ends;
 *   the host drops everything when the entry returns. 0 is never a valid
 *   handle.
 * - An operation documented as "consumes" takes the object over: the handle
 *   must not be used again. Every other operation borrows.
 * - Strings are UTF-8, pointer plus length, never NUL-terminated. Strings
 *   passed to the host are borrowed for the duration of the operation; strings
 *   returned by the host stay valid until the macro call ends.
 * - Nothing unwinds across this boundary in either direction, and the core
 *   throws nothing at all. A host operation that fails internally returns 0
 *   (or an empty array) and records the failure; `failed` then tells the core
 *   to stop.
 * - The header needs no other: cl.exe started outside a developer prompt has
 *   no include path, not even for <stddef.h>, so the few integer types are
 *   its own, of one width on every platform.
 */
#ifndef CORVANE_ABI_H
#define CORVANE_ABI_H

#ifdef __cplusplus
extern "C" {
#endif

/* size_t, uint32_t and int64_t, as the compilers name them; the core checks
 * their sizes. */
#if defined(__cplusplus)
typedef decltype(sizeof 0) cv_size;
#elif defined(__SIZE_TYPE__)
typedef __SIZE_TYPE__ cv_size;
#elif defined(_WIN64)
typedef unsigned long long cv_size;
#else
typedef unsigned int cv_size;
#endif
#if defined(__UINT32_TYPE__)
typedef __UINT32_TYPE__ cv_u32;
#else
typedef unsigned int cv_u32;
#endif
#if defined(__INT64_TYPE__)
typedef __INT64_TYPE__ cv_i64;
#else
typedef long long cv_i64;
#endif

typedef cv_u32 cv_stream; /* a token stream */
typedef cv_u32 cv_tree;   /* a token tree: group, identifier, punctuation or literal */
typedef cv_u32 cv_span;   /* a source location */

typedef struct cv_str {
    const char* ptr;
    cv_size len;
} cv_str;

/* What a tree is. Groups carry their delimiter in the kind, so that the
 * cursor can read through invisible groups without asking the host again. */
typedef enum cv_kind {
    CV_GROUP_PAREN = 0,   /* ( ... ) */
    CV_GROUP_BRACE = 1,   /* { ... } */
    CV_GROUP_BRACKET = 2, /* [ ... ] */
    CV_GROUP_NONE = 3,    /* invisible group around substituted tokens */
    CV_IDENT = 4,
    CV_PUNCT = 5,
    CV_LITERAL = 6
} cv_kind;

typedef enum cv_spacing {
    CV_ALONE = 0,
    CV_JOINT = 1 /* glued to the next punctuation, as the first ':' of "::" */
} cv_spacing;

/* A top-level tree of a stream that was read: its handle, its kind and its
 * text. The text of an identifier is as the compiler shows it, so a raw one
 * keeps its prefix (`r#fn`) and never reads as a keyword; of a literal, the
 * source text exactly as written; of a punctuation, its one ASCII character;
 * of a group, empty. */
typedef struct cv_token {
    cv_tree tree;
    cv_u32 kind; /* a cv_kind */
    cv_str text;
} cv_token;

typedef struct cv_tokens {
    const cv_token* ptr;
    cv_size len;
} cv_tokens;

/* One step of building a stream (`stream_build`). Trees are appended to the
 * innermost open group, or to the stream itself when none is open. A span of
 * 0 is the call site. */
typedef enum cv_op_code {
    CV_OP_IDENT = 0,  /* an ordinary identifier: `text`, `span` */
    CV_OP_PUNCT = 1,  /* punctuation: `value` the ASCII character, `spacing`, `span` */
    CV_OP_STRING = 2, /* a string literal whose value is `text` (the host quotes
                       * and escapes), `span` */
    CV_OP_OPEN = 3,   /* opens a group: `value` a CV_GROUP_* kind, `span` the
                       * group's whole span */
    CV_OP_CLOSE = 4,  /* closes the innermost open group */
    CV_OP_TREE = 5,   /* the tree `value`, consumed */
    CV_OP_STREAM = 6  /* every tree of the stream `value`, consumed */
} cv_op_code;

typedef struct cv_op {
    cv_u32 code; /* a cv_op_code */
    cv_u32 value;
    cv_span span;
    cv_u32 spacing; /* a cv_spacing */
    cv_str text;
} cv_op;

/* A macro call's whole traffic is a handful of calls: a stream is read in
 * one (every top-level tree with its text) and the output is built in one,
 * because every crossing costs the compiler's side far more than the work it
 * does. */
typedef struct cv_host {
    void* ctx;
    /* Set when a host operation has failed; the core then abandons the call. */
    int (*failed)(void* ctx);
    cv_span (*call_site)(void* ctx);
    /* Consumes the stream and gives its top-level trees in order, each with a
     * new handle; the array and its texts stay valid until the call ends. A
     * failure gives an empty array. */
    cv_tokens (*stream_read)(void* ctx, cv_stream stream);
    /* A new stream made by `len` steps; every open group must be closed. */
    cv_stream (*stream_build)(void* ctx, const cv_op* ops, cv_size len);
    cv_span (*tree_span)(void* ctx, cv_tree tree);
    /* The inner stream of a group, as a new handle; the group is unchanged. */
    cv_stream (*group_stream)(void* ctx, cv_tree group);
    /* Reports an internal failure of the core with its message; the entry
     * then returns 0. */
    void (*internal_error)(void* ctx, cv_str message);
    /* Seconds since the Unix epoch (UTC), or a negative number when the
     * clock cannot tell: for today's date in the examples of messages. */
    cv_i64 (*unix_time)(void* ctx);
    /* The value of the environment variable `name`, or an empty string when
     * it is unset or not UTF-8. */
    cv_str (*env_var)(void* ctx, cv_str name);
} cv_host;

/* Memory for the core, which has no C++ runtime library: the host defines
 * these two at link time, so that the Rust side's allocator serves the macro.
 * `corvane_allocate` never returns null (a failure aborts the process, as
 * Rust's allocation does) and is never asked for 0 bytes; `align` is a power
 * of two. `corvane_deallocate` takes a pointer it gave with the same size and
 * alignment. */
void* corvane_allocate(cv_size size, cv_size align);
void corvane_deallocate(void* ptr, cv_size size, cv_size align);

/* The macros, numbered in the order of macros.def. */
typedef enum cv_macro {
#define CORVANE_MACRO(id, name, form) CV_MACRO_##id,
#include "macros.def"
#undef CORVANE_MACRO
    CV_MACRO_COUNT
} cv_macro;

/* The entry: expands a use of `macro` (a cv_macro). An attribute gets its
 * arguments and the item it stands on; a function-like macro gets its input
 * as `args`, and `item` is 0. Consumes its input streams and returns the
 * output stream, or 0 after reporting through `internal_error` (an unknown
 * macro included). Once a host operation has failed, what the entry returns
 * means nothing: the host recorded the failure and fails the call. */
cv_stream corvane_expand(const cv_host* host, cv_u32 macro, cv_stream args, cv_stream item);

/* `cfg!` whose whole input is one identifier, `word` (its text as in a
 * cv_token): the text of the identifier it expands to, when the core decides
 * that word alone; otherwise an empty string, and the host expands the use
 * through `corvane_expand`. Calls no host operation, so it needs no table: a
 * use of `cfg!` on a channel's keyword crosses the boundary once. The text is
 * static. */
cv_str corvane_cfg_word(cv_str word);

#ifdef __cplusplus
}
#endif

#endif
