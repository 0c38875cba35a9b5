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
 * - Nothing unwinds across this boundary in either direction. A host operation
 *   that fails internally returns 0 (or an empty string) and records the
 *   failure; `failed` then tells the core to stop. The entries catch every C++
 *   exception and report it through `internal_error`.
 */
#ifndef CORVANE_ABI_H
#define CORVANE_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t cv_stream; /* a token stream */
typedef uint32_t cv_tree;   /* a token tree: group, identifier, punctuation or literal */
typedef uint32_t cv_iter;   /* an iterator over the top-level trees of a stream */
typedef uint32_t cv_span;   /* a source location */

typedef struct cv_str {
    const char* ptr;
    size_t len;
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

/* A tree as the iterator hands it out: its handle and its kind. */
typedef struct cv_token {
    cv_tree tree;  /* 0 when the iterator is exhausted */
    uint32_t kind; /* a cv_kind */
} cv_token;

typedef struct cv_host {
    void* ctx;

    /* Set when a host operation has failed; the core then abandons the call. */
    int (*failed)(void* ctx);

    cv_span (*call_site)(void* ctx);

    /* Streams. */
    cv_stream (*stream_new)(void* ctx);
    int (*stream_is_empty)(void* ctx, cv_stream stream);
    /* Appends a tree (consumed) to the end of the stream. */
    void (*stream_push)(void* ctx, cv_stream stream, cv_tree tree);
    /* Appends every tree of `src` (consumed) to the end of `dst`. */
    void (*stream_extend)(void* ctx, cv_stream dst, cv_stream src);
    /* Consumes the stream; the iterator yields its top-level trees in order. */
    cv_iter (*iter_new)(void* ctx, cv_stream stream);
    cv_token (*iter_next)(void* ctx, cv_iter iter);

    /* Every tree. */
    cv_span (*tree_span)(void* ctx, cv_tree tree);
    /* For a group: sets the whole span (and both delimiters' spans). */
    void (*tree_set_span)(void* ctx, cv_tree tree, cv_span span);

    /* Groups. The inner stream is a new handle; the group is unchanged. */
    cv_stream (*group_stream)(void* ctx, cv_tree group);
    /* A new group around `stream` (consumed), with the call-site span.
     * `kind` is one of the CV_GROUP_* values. */
    cv_tree (*group_new)(void* ctx, uint32_t kind, cv_stream stream);

    /* Identifiers: the text as the compiler shows it, so a raw identifier
     * keeps its prefix (`r#fn`) and never reads as a keyword. `ident_new`
     * makes an ordinary identifier with the given span. */
    cv_str (*ident_text)(void* ctx, cv_tree ident);
    cv_tree (*ident_new)(void* ctx, cv_str text, cv_span span);

    /* Punctuation: one ASCII character; made ones have the call-site span. */
    uint32_t (*punct_char)(void* ctx, cv_tree punct);
    cv_tree (*punct_new)(void* ctx, uint32_t ch, uint32_t spacing);

    /* Literals: the source text exactly as written. */
    cv_str (*literal_text)(void* ctx, cv_tree literal);
    /* A string literal whose value is `value`, with the call-site span; the
     * host quotes and escapes. */
    cv_tree (*literal_string)(void* ctx, cv_str value);

    /* Reports an internal failure of the core with its message; the entry
     * then returns 0. */
    void (*internal_error)(void* ctx, cv_str message);
} cv_host;

/* The entries, one per macro. Each consumes its input streams and returns the
 * output stream, or 0 after reporting through `internal_error` (or after a
 * host failure). */
cv_stream corvane_stable(const cv_host* host, cv_stream args, cv_stream item);
cv_stream corvane_beta(const cv_host* host, cv_stream args, cv_stream item);
cv_stream corvane_nightly(const cv_host* host, cv_stream args, cv_stream item);
cv_stream corvane_since(const cv_host* host, cv_stream args, cv_stream item);
cv_stream corvane_before(const cv_host* host, cv_stream args, cv_stream item);
cv_stream corvane_not(const cv_host* host, cv_stream args, cv_stream item);
cv_stream corvane_any(const cv_host* host, cv_stream args, cv_stream item);
cv_stream corvane_all(const cv_host* host, cv_stream args, cv_stream item);
cv_stream corvane_attr(const cv_host* host, cv_stream args, cv_stream item);
cv_stream corvane_cfg(const cv_host* host, cv_stream input);

#ifdef __cplusplus
}
#endif

#endif
