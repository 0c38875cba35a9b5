// The in-process host: a token arena behind the `cv_host` table of abi.h.
//
// Trees are immutable nodes shared by every stream that holds them; a handle
// names one node for its owner. A group's inner stream is a range of the
// arena's node pool, so handing it out (`group_stream`) or passing a group on
// copies nothing, however big the group. A stream handle is that shared range
// plus its own appended tail; freezing it into a new group copies its
// top-level node ids once.
//
// The table reads a stream in one call (`stream_read`: every top-level tree
// with its text, in an array the arena keeps until `clear`) and builds one in
// one call (`stream_build`: a list of steps, checked whole, so that a bad step
// leaves every handle as it was).
//
// Besides the table, the arena offers a C++ interface for tests (build and
// read streams and trees by handle, look at spans) and a node interface for
// the producers and readers inside this host (the lexer and the printer).
#ifndef CORVANE_HOST_ARENA_HPP
#define CORVANE_HOST_ARENA_HPP

#include "abi.h"
#include "text.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::host {

using NodeId = std::uint32_t;

struct Node {
    std::uint8_t kind = 0;    // a cv_kind
    bool raw = false;         // identifier: written `r#name`
    std::uint8_t spacing = 0; // punctuation: a cv_spacing
    unsigned char ch = 0;     // punctuation: its character
    cv_span span = 0;
    const char* text = "";   // identifier (without `r#`) and literal text
    std::uint32_t first = 0; // group: its first child in the pool, or where else its children are (below)
    std::uint32_t len = 0;   // identifier and literal: text length; group: child count
};

// A folded group's children are not lexed yet: they are when first read. A
// group unfolded so keeps them outside the pool, where nothing moves them.
inline constexpr std::uint32_t kFolded = 0xFFFFFFFFu;
inline constexpr std::uint32_t kUnfolded = 0x80000000u; // bit of `first`: an index of the unfolded groups

// A stream's top-level nodes: the shared range, then the stream's own tail.
struct StreamView {
    std::span<const NodeId> head;
    std::span<const NodeId> tail;
    std::size_t size() const { return head.size() + tail.size(); }
};

// A span as a byte range of one source text. Source 0 is no source text: the
// call-site span.
struct SpanRange {
    std::uint32_t source = 0;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

struct ArenaStats {
    std::size_t nodes = 0;      // nodes made (lexed or built)
    std::size_t pool = 0;       // node ids held by frozen streams
    std::size_t handles = 0;    // stream and tree handles handed out
    std::size_t text_bytes = 0; // bytes of source and made text stored
};

// A table that grows by chunks of a fixed size, never by copying: a large
// input then needs no second copy of a table on the way (the peak of a
// vector's doubling), no room beyond its last chunk, and every element
// stays where it was made.
template <class T> class ChunkedTable {
public:
    static constexpr std::size_t kShift = 12;
    static constexpr std::size_t kChunk = std::size_t{1} << kShift;

    std::size_t size() const { return size_; }
    const T& operator[](std::size_t i) const { return chunks_[i >> kShift][i & (kChunk - 1)]; }
    T& operator[](std::size_t i) { return chunks_[i >> kShift][i & (kChunk - 1)]; }
    void push_back(const T& value) {
        if ((size_ >> kShift) == chunks_.size()) chunks_.push_back(std::unique_ptr<T[]>(new T[kChunk]));
        (*this)[size_++] = value;
    }
    // Shrinks to `n` elements, keeping the chunks for reuse.
    void resize(std::size_t n) { size_ = n < size_ ? n : size_; }
    // The chunks given back too.
    void release() {
        std::vector<std::unique_ptr<T[]>>().swap(chunks_);
        size_ = 0;
    }

private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
};

class Arena {
public:
    Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // The host table; its `ctx` is this arena.
    const cv_host* table() const { return &table_; }

    // Drops everything (handles, nodes, sources, failures) for the next macro
    // call, keeping the memory for reuse.
    void clear();
    // Drops everything and gives the memory back: after a large file, the
    // next (small) one need not keep its room.
    void release();

    // A host failure: a misuse of the table (bad or consumed handle, invalid
    // identifier text, ...). The first one is kept; `failed` of the table
    // reports it. Internal errors of the core are kept apart.
    bool failed() const { return failed_; }
    std::string_view failure() const { return failure_; }
    std::optional<std::string_view> internal_error() const;

    // Sources and spans.
    std::uint32_t add_source(std::string_view text); // copies; 0 (and a failure) if too large
    // Not copied: the caller keeps the text alive and unchanged until `clear`.
    std::uint32_t add_source_view(std::string_view text);
    std::string_view source_text(std::uint32_t source) const;
    cv_span new_span(std::uint32_t source, std::uint32_t begin, std::uint32_t end);
    cv_span call_site() const { return call_site_; }
    bool is_call_site(cv_span span) const { return span == call_site_; }
    // Places the call site on the source range of `span` (a command line
    // shows the macro use it lexed); it stays its own handle. Until then, and
    // after `clear`, the call site covers no source text.
    void set_call_site(cv_span span);
    std::optional<SpanRange> range(cv_span span) const;
    // The source text from the start of `begin` to the end of `end`; nothing
    // when either is not a source span (the call site, an invalid handle),
    // when they lie in different sources, or when `end` ends before `begin`.
    std::optional<std::string_view> text_of(cv_span begin, cv_span end) const;
    std::optional<std::string_view> text_of(cv_span span) const { return text_of(span, span); }
    // Line and column of the span's start.
    std::optional<Position> position(cv_span span) const;

    // Building by handle (tests). Each returns 0 and records a failure on
    // invalid input, as `stream_build` does, and consumes nothing then.
    cv_stream make_stream(std::initializer_list<cv_tree> trees = {}); // consumes the trees
    void push(cv_stream stream, cv_tree tree);                        // consumes the tree
    cv_tree make_ident(std::string_view text, cv_span span, bool raw = false);
    cv_tree make_punct(char ch, cv_spacing spacing, cv_span span);
    cv_tree make_literal(std::string_view text, cv_span span);            // text as written, unchecked
    cv_tree make_group(cv_kind delimiter, cv_stream inner, cv_span span); // consumes `inner`

    // Reading by handle (tests). Nothing is consumed; a bad handle records a
    // failure and gives an empty value.
    std::vector<cv_tree> trees(cv_stream stream); // new handles for the top-level trees
    std::size_t size(cv_stream stream) const;
    cv_stream inner(cv_tree group); // as `group_stream`
    std::optional<cv_kind> kind(cv_tree tree) const;
    // Identifier text (without `r#`), literal text, or the punctuation character.
    std::string_view text(cv_tree tree) const;
    bool is_raw(cv_tree tree) const;
    cv_spacing spacing(cv_tree tree) const;
    cv_span span(cv_tree tree) const;
    // The value of a string literal of any form; nothing for other trees.
    std::optional<std::string> string_value(cv_tree tree) const;

    // Node interface (lexer, printer). Texts given to the node makers must
    // outlive the arena's contents: static text, a source text or `store`d
    // text. Children must not point into the arena itself; the nodes of a
    // stream may (a group's, as `children` gives them).
    std::string_view store(std::string_view text);
    NodeId node_ident(std::string_view text, bool raw, cv_span span);
    NodeId node_punct(char ch, cv_spacing spacing, cv_span span);
    NodeId node_literal(std::string_view text, cv_span span);
    NodeId node_group(cv_kind delimiter, std::span<const NodeId> children, cv_span span);
    cv_stream stream_from(std::span<const NodeId> nodes);
    const Node& node(NodeId id) const { return nodes_[id]; }
    // A folded group is lexed here, when first read: to every reader, the
    // children are the same as if they had been lexed with the rest.
    std::span<const NodeId> children(const Node& group) const {
        if (group.first < kUnfolded) return {pool_.data() + group.first, group.len};
        return unfolded(group);
    }

    // Folding (the lexer's): a group with `children` children whose tokens
    // are read again from its span's text by `unfold` when needed. Nothing
    // in a folded group is any of `kept_by`, the words that keep a group
    // whole.
    NodeId node_folded(cv_kind delimiter, std::uint32_t children, cv_span span);
    using Unfold = std::function<std::vector<NodeId>(Arena&, const SpanRange&)>;
    void set_folding(std::uint32_t source, Unfold unfold, std::vector<std::string> kept_by);
    bool folded(NodeId id) const { return nodes_[id].first == kFolded; }
    // Whether no folded group holds `word`.
    bool folds_lack(std::string_view word) const;
    std::optional<StreamView> view(cv_stream stream) const; // nothing for a bad handle
    NodeId node_of(cv_tree tree) const;                     // 0 for a bad handle
    cv_tree tree_of(NodeId node);                           // a new handle

    ArenaStats stats() const;

private:
    struct Ops;

    std::span<const NodeId> unfolded(const Node& group) const;

    struct Seq {
        std::uint32_t off = 0;
        std::uint32_t len = 0;
    };
    struct TreeSlot {
        NodeId node = 0;
        bool alive = false;
    };
    struct StreamSlot {
        Seq head;
        std::vector<NodeId> tail;
        bool alive = false;
    };
    // A stream or group under construction in `build`: as a stream slot, a
    // shared range and a tail, so that passing a whole stream on copies
    // nothing.
    struct Frame {
        Seq head;
        std::vector<NodeId> tail;
        cv_kind kind = CV_GROUP_NONE;
        cv_span span = 0;
    };

    void fail(std::string_view op, std::string_view what) const;
    NodeId add_node(const Node& node);
    cv_stream add_stream(Seq head, std::vector<NodeId> tail);
    cv_tree add_tree(NodeId node);
    std::optional<Seq> freeze(Seq head, const std::vector<NodeId>& tail);
    NodeId group_node(cv_kind delimiter, Seq children, cv_span span);
    cv_token token(NodeId node);
    std::vector<cv_token>& next_read();
    cv_stream build(std::span<const cv_op> ops);
    void undo_build(std::size_t nodes, std::size_t pool);
    bool valid_span(cv_span span) const;
    // Why a handle cannot be used, or nullptr when it can: the one check
    // behind both ways of failing, a step of `stream_build` (which undoes the
    // whole build) and every other operation.
    const char* stream_problem(cv_stream stream) const;
    const char* tree_problem(cv_tree tree) const;
    StreamSlot* stream_slot(cv_stream stream, const char* op);
    const StreamSlot* stream_slot(cv_stream stream, const char* op) const;
    const TreeSlot* tree_slot(cv_tree tree, const char* op) const;
    const Node* tree_node(cv_tree tree, const char* op) const;
    const Node* tree_node(cv_tree tree, cv_kind kind, const char* op) const;

    cv_host table_;
    cv_span call_site_;

    ChunkedTable<Node> nodes_;
    std::vector<NodeId> pool_;
    std::vector<TreeSlot> trees_;
    std::vector<StreamSlot> streams_;
    // Every array `stream_read` gave out in this call. Moving the outer
    // vector moves the inner ones without touching their storage, so earlier
    // arrays stay where they are; `clear` keeps them for reuse.
    std::vector<std::vector<cv_token>> reads_;
    std::size_t reads_used_ = 0;
    // Scratch of `build`, kept for reuse: open frames and consumed handles.
    std::vector<Frame> frames_;
    std::vector<std::uint32_t> taken_;
    ChunkedTable<SpanRange> spans_;
    std::vector<std::string_view> sources_;
    // Of each source lexed with folding: how its groups are unfolded.
    struct Folding {
        std::uint32_t source = 0;
        Unfold unfold;
        std::vector<std::string> kept_by;
    };
    std::vector<Folding> foldings_;
    // The children of the groups unfolded; a deque, so that none moves.
    std::deque<std::vector<NodeId>> unfolded_;

    struct Chunk {
        std::unique_ptr<char[]> data;
        std::size_t size;
    };
    std::vector<Chunk> chunks_;
    char* chunk_next_ = nullptr;
    std::size_t chunk_left_ = 0;
    std::size_t text_bytes_ = 0;

    mutable bool failed_ = false;
    mutable std::string failure_;
    std::optional<std::string> internal_error_;
};

} // namespace corvane::host

#endif
