/*
 * Holds token trees in flat tables and hands out 32-bit handles to them, both through a C function
 * table and through C++ methods. Texts go to chunks, tokens to nodes, and a group's children are a
 * range of node ids in one shared pool. A stream is such a range plus a tail of ids added later,
 * which is copied into the pool when the stream becomes a group. Taking a tree or stream into
 * another clears its alive flag, so a second use is reported. The first failure is kept until
 * clear(), which also ends the life of handles, node ids and stored texts.
 */
#include "arena.hpp"

#include "escape.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

namespace corvane::host {

namespace {

// Handles carry their table in the top two bits, so that a stream passed where
// a tree is expected is caught instead of read as some unrelated tree.
enum Tag : std::uint32_t { kStreamTag = 0, kTreeTag = 1, kSpanTag = 2 };
// Two bits of tag leave 30 for the index: tree 5 is 0x40000005 and span 1 is 0x80000001, while a
// stream's handle equals its bare index because its tag is 0.
constexpr std::uint32_t kIndexBits = 30;
constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr std::size_t kChunkSize = 64 * 1024;

// The index must already fit in 30 bits, as a larger one would spill into the tag. The functions
// that add streams, trees and spans check their table's size before they call this.
constexpr std::uint32_t make_handle(Tag tag, std::size_t index) {
    return (static_cast<std::uint32_t>(tag) << kIndexBits) | static_cast<std::uint32_t>(index);
}
constexpr bool has_tag(std::uint32_t handle, Tag tag) { return (handle >> kIndexBits) == tag; }
constexpr std::uint32_t index_of(std::uint32_t handle) { return handle & kIndexMask; }

// Every byte as a one-character text, so that a punctuation's text is a view
// that never moves.
constexpr auto kChars = [] {
    std::array<char, 256> chars{};
    // The counter is an int because an unsigned char would wrap to 0 before it reached 256.
    for (int i = 0; i < 256; ++i)
        chars[i] = static_cast<char>(i);
    return chars;
}();

// An empty array still points somewhere, so that a reader may form a span or
// slice from it.
constexpr cv_token kNoToken{};
constexpr cv_tokens kNoTokens{&kNoToken, 0};

// Relies on the group kinds being numbered up to CV_GROUP_NONE, with identifiers, punctuation and
// literals above it.
bool is_group(std::uint8_t kind) { return kind <= CV_GROUP_NONE; }

// A null pointer reads as empty text whatever its length says. Where that would hide a mistake,
// build() refuses the pair beforehand.
std::string_view view_of(cv_str s) { return {s.ptr ? s.ptr : "", s.ptr ? s.len : 0}; }

} // namespace

// The table's entries: each recovers the arena from `ctx` and never throws.
struct Arena::Ops {
    static Arena& self(void* ctx) { return *static_cast<Arena*>(ctx); }

    static int failed(void* ctx) { return self(ctx).failed_ ? 1 : 0; }
    static cv_span call_site(void* ctx) { return self(ctx).call_site_; }

    // Consumes the stream and gives a fresh tree handle for each of its tokens. The returned array
    // lives in a buffer from next_read(), which is not handed out again before clear(), so earlier
    // reads keep their contents while later ones are made.
    static cv_tokens stream_read(void* ctx, cv_stream stream) {
        Arena& a = self(ctx);
        StreamSlot* s = a.stream_slot(stream, "stream_read");
        if (!s) return kNoTokens;
        // Widened before the addition, so that the sum of the two lengths is not cut to 32 bits.
        std::size_t n = std::size_t{s->head.len} + s->tail.size();
        // Checked up front, so that no handle is made for a read that fails.
        if (n > std::size_t{kIndexMask} + 1 - a.trees_.size()) {
            a.fail("stream_read", "too many handles");
            return kNoTokens;
        }
        std::vector<cv_token>& out = a.next_read();
        out.reserve(n);
        // Making tree handles and storing texts touch neither the pool nor
        // the stream slots, so `s` and the range stay valid.
        for (std::uint32_t i = 0; i < s->head.len; ++i)
            out.push_back(a.token(a.pool_[s->head.off + i]));
        for (NodeId node : s->tail)
            out.push_back(a.token(node));
        s->alive = false;
        s->tail = {};
        return out.empty() ? kNoTokens : cv_tokens{out.data(), out.size()};
    }

    // No steps at all is a valid request and yields a handle to an empty stream; a null pointer
    // fails only when a length comes with it.
    static cv_stream stream_build(void* ctx, const cv_op* ops, std::size_t len) {
        Arena& a = self(ctx);
        if (!ops && len != 0) {
            a.fail("stream_build", "no steps given");
            return 0;
        }
        return a.build({ops, ops ? len : 0});
    }

    static cv_span tree_span(void* ctx, cv_tree tree) {
        const Node* n = self(ctx).tree_node(tree, "tree_span");
        return n ? n->span : 0;
    }

    // Leaves the group's tree alive, so a group can be opened more than once, each time as a
    // separate stream.
    static cv_stream group_stream(void* ctx, cv_tree group) {
        Arena& a = self(ctx);
        const Node* n = a.tree_node(group, "group_stream");
        if (!n) return 0;
        if (!is_group(n->kind)) {
            a.fail("group_stream", "not a group");
            return 0;
        }
        // Such a group's children are not in the pool, so there is no range to share and their ids
        // are copied into the new stream's tail. An ordinary group takes the path below, which
        // copies nothing.
        if (n->first >= kUnfolded) {
            std::span<const NodeId> inside = a.children(*n);
            return a.add_stream({}, std::vector<NodeId>(inside.begin(), inside.end()));
        }
        return a.add_stream({n->first, n->len}, {});
    }

    static void internal_error(void* ctx, cv_str message) {
        Arena& a = self(ctx);
        // The first message wins; later ones are dropped until clear().
        if (!a.internal_error_) a.internal_error_.emplace(view_of(message));
    }

    static std::int64_t unix_time(void*) {
        std::time_t now = std::time(nullptr);
        // std::time reports failure as -1, so a failed call and a clock set before 1970 give the
        // same answer.
        return now < 0 ? -1 : static_cast<std::int64_t>(now);
    }

    static cv_str env_var(void* ctx, cv_str name) {
        // getenv needs a terminated string and the name comes with a length only, hence the
        // temporary copy.
        const char* value = std::getenv(std::string(view_of(name)).c_str());
        if (value == nullptr) return {"", 0};
        // Copied because a later change to the environment may overwrite what getenv points to. A
        // variable that is unset and one that is empty both come back with length 0.
        std::string_view stored = self(ctx).store(value);
        return {stored.data(), stored.size()};
    }
};

// The table keeps this object's address as its context, so it works only while the arena stays
// where it was built. The closing clear() puts in the placeholders that the handle checks count
// on.
Arena::Arena() {
    table_.ctx = this;
    table_.failed = &Ops::failed;
    table_.call_site = &Ops::call_site;
    table_.stream_read = &Ops::stream_read;
    table_.stream_build = &Ops::stream_build;
    table_.tree_span = &Ops::tree_span;
    table_.group_stream = &Ops::group_stream;
    table_.internal_error = &Ops::internal_error;
    table_.unix_time = &Ops::unix_time;
    table_.env_var = &Ops::env_var;
    clear();
}

// Returns the arena to its starting state while keeping some memory for reuse. Handles, node ids,
// views and foldings from before must not be used afterwards, since their indexes will be given
// out again.
void Arena::clear() {
    // Index 0 of every table is a placeholder, so that 0 is never a handle.
    nodes_.resize(0);
    nodes_.push_back(Node{});
    pool_.clear();
    trees_.assign(1, TreeSlot{});
    streams_.clear();
    streams_.emplace_back();
    // The read buffers stay allocated; only the count of those in use restarts.
    reads_used_ = 0;
    spans_.resize(0);
    spans_.push_back(SpanRange{});
    // The second entry is the call site's slot. Its source is 0, so until set_call_site() fills it
    // the span is valid but has no text or position.
    spans_.push_back(SpanRange{});
    call_site_ = make_handle(kSpanTag, 1);
    // Source 0 is an empty placeholder, which lets a zero source in a span mean that it points at
    // no text.
    sources_.assign(1, std::string_view{});
    foldings_.clear();
    unfolded_.clear();
    // Keep one ordinary chunk: a fuzzer or benchmark clears once per input.
    if (!chunks_.empty() && chunks_.front().size == kChunkSize) {
        // An oversized first chunk fails the size test and is freed, so one huge input does not
        // hold its memory through later ones.
        chunks_.resize(1);
        chunk_next_ = chunks_.front().data.get();
        chunk_left_ = kChunkSize;
    } else {
        chunks_.clear();
        chunk_next_ = nullptr;
        chunk_left_ = 0;
    }
    text_bytes_ = 0;
    failed_ = false;
    failure_.clear();
    internal_error_.reset();
}

// Swapping each table with an empty temporary gives its memory back, which clearing a vector does
// not. The chunks have to go before the final clear(), which then finds none to keep and resets
// the chunk pointer.
void Arena::release() {
    auto give_back = [](auto& table) { std::decay_t<decltype(table)>().swap(table); };
    nodes_.release();
    give_back(pool_);
    give_back(trees_);
    give_back(streams_);
    give_back(reads_);
    give_back(frames_);
    give_back(taken_);
    spans_.release();
    give_back(sources_);
    give_back(foldings_);
    give_back(unfolded_);
    give_back(chunks_);
    clear();
}

std::optional<std::string_view> Arena::internal_error() const {
    if (!internal_error_) return std::nullopt;
    return std::string_view(*internal_error_);
}

// Only records the failure: callers still have to return a null handle or an empty result
// themselves. Later failures are ignored, as they are often consequences of the first. The text
// reads like `make_punct: invalid punctuation`.
void Arena::fail(std::string_view op, std::string_view what) const {
    if (failed_) return;
    failed_ = true;
    failure_.assign(op);
    failure_ += ": ";
    failure_ += what;
}

// Carves texts one after another from the current chunk. Chunks are never resized, so a stored
// text keeps its address. With 100 bytes left, a 200-byte text opens a new 65536-byte chunk and
// leaves 65336 in it; a 70000-byte text gets a chunk of just its size. Empty text returns a null
// pointer, which the node makers turn into "".
std::string_view Arena::store(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > chunk_left_) {
        std::size_t size = std::max(kChunkSize, text.size());
        chunks_.push_back({std::unique_ptr<char[]>(new char[size]), size});
        chunk_next_ = chunks_.back().data.get();
        chunk_left_ = size;
    }
    char* at = chunk_next_;
    std::memcpy(at, text.data(), text.size());
    chunk_next_ += text.size();
    chunk_left_ -= text.size();
    text_bytes_ += text.size();
    return {at, text.size()};
}

// Keeps its own copy of the text, so the caller's buffer may go away. Returns 0 on failure, which
// new_span() refuses as a source.
std::uint32_t Arena::add_source(std::string_view text) {
    if (text.size() >= std::numeric_limits<std::uint32_t>::max() ||
        sources_.size() >= std::numeric_limits<std::uint32_t>::max()) {
        fail("add_source", "source text too large");
        return 0;
    }
    sources_.push_back(store(text));
    return static_cast<std::uint32_t>(sources_.size() - 1);
}

// Unlike add_source(), keeps only the view: the bytes must stay in place for as long as spans into
// this source are read.
std::uint32_t Arena::add_source_view(std::string_view text) {
    if (text.size() >= std::numeric_limits<std::uint32_t>::max() ||
        sources_.size() >= std::numeric_limits<std::uint32_t>::max()) {
        fail("add_source", "source text too large");
        return 0;
    }
    sources_.push_back(text);
    return static_cast<std::uint32_t>(sources_.size() - 1);
}

std::string_view Arena::source_text(std::uint32_t source) const {
    return source < sources_.size() ? sources_[source] : std::string_view{};
}

// The range is half-open and may be empty. In a source of 10 bytes, 10 to 10 is accepted and 10 to
// 11 is refused.
cv_span Arena::new_span(std::uint32_t source, std::uint32_t begin, std::uint32_t end) {
    if (source == 0 || source >= sources_.size() || begin > end || end > sources_[source].size()) {
        fail("new_span", "range outside its source text");
        return 0;
    }
    // The new span's index will be the current size, and kIndexMask is the largest index a handle
    // can carry. The stream and tree tables use the same limit.
    if (spans_.size() > kIndexMask) {
        fail("new_span", "too many spans");
        return 0;
    }
    spans_.push_back({source, begin, end});
    return make_handle(kSpanTag, spans_.size() - 1);
}

void Arena::set_call_site(cv_span span) {
    if (!valid_span(span)) {
        fail("set_call_site", "invalid span handle");
        return;
    }
    // The range is copied into the call site's own slot, so the handle stays the same and tokens
    // already made with it move to the new place too.
    spans_[index_of(call_site_)] = spans_[index_of(span)];
}

bool Arena::valid_span(cv_span span) const {
    return has_tag(span, kSpanTag) && index_of(span) != 0 && index_of(span) < spans_.size();
}

std::optional<SpanRange> Arena::range(cv_span span) const {
    if (!valid_span(span)) return std::nullopt;
    return spans_[index_of(span)];
}

// Takes the text from the start of one span to the end of the other, with what lies between. Spans
// 4 to 7 and 9 to 12 give the 8 bytes from 4 to 12. Both must belong to the same real source, and
// the second must not end before the first begins.
std::optional<std::string_view> Arena::text_of(cv_span begin, cv_span end) const {
    auto b = range(begin), e = range(end);
    if (!b || !e || b->source == 0 || b->source != e->source || e->end < b->begin) return std::nullopt;
    return sources_[b->source].substr(b->begin, e->end - b->begin);
}

std::optional<Position> Arena::position(cv_span span) const {
    auto r = range(span);
    if (!r || r->source == 0) return std::nullopt;
    return position_at(sources_[r->source], r->begin);
}

// Returns 0 when the table is full; index 0 holds the placeholder, so no real node has that id.
NodeId Arena::add_node(const Node& node) {
    if (nodes_.size() >= std::numeric_limits<NodeId>::max()) {
        fail("arena", "too many nodes");
        return 0;
    }
    nodes_.push_back(node);
    return static_cast<NodeId>(nodes_.size() - 1);
}

// Slots are not reused after a stream is consumed, so an old handle finds a dead slot and not
// somebody else's stream.
cv_stream Arena::add_stream(Seq head, std::vector<NodeId> tail) {
    if (streams_.size() > kIndexMask) {
        fail("arena", "too many handles");
        return 0;
    }
    streams_.push_back({head, std::move(tail), true});
    return make_handle(kStreamTag, streams_.size() - 1);
}

// The alive flag belongs to the handle, not to the node: several handles may name one node, and
// consuming one leaves the others usable.
cv_tree Arena::add_tree(NodeId node) {
    if (trees_.size() > kIndexMask) {
        fail("arena", "too many handles");
        return 0;
    }
    trees_.push_back({node, true});
    return make_handle(kTreeTag, trees_.size() - 1);
}

// Turns a head and tail into one contiguous range. Without a tail the head is returned as it is
// and stays shared. Otherwise both are copied to the pool's end: a head of 3 ids at offset 10 and
// a tail of 2, with 50 ids in the pool, become offset 50, length 5.
std::optional<Arena::Seq> Arena::freeze(Seq head, const std::vector<NodeId>& tail) {
    if (tail.empty()) return head;
    std::size_t n = std::size_t{head.len} + tail.size();
    // Offsets must stay below kUnfolded, because a group's `first` at or above it means that its
    // children are kept elsewhere.
    if (pool_.size() + n >= kUnfolded) {
        fail("arena", "node pool exhausted");
        return std::nullopt;
    }
    Seq seq{static_cast<std::uint32_t>(pool_.size()), static_cast<std::uint32_t>(n)};
    // No exact reserve: growth must stay geometric, or building nested
    // groups one by one takes quadratic time. The head is copied one by one
    // because it lies in the pool that grows.
    for (std::uint32_t i = 0; i < head.len; ++i)
        pool_.push_back(pool_[head.off + i]);
    pool_.insert(pool_.end(), tail.begin(), tail.end());
    return seq;
}

NodeId Arena::group_node(cv_kind delimiter, Seq children, cv_span span) {
    Node n;
    n.kind = static_cast<std::uint8_t>(delimiter);
    n.span = span;
    n.first = children.off;
    n.len = children.len;
    return add_node(n);
}

// As `proc_macro::Ident`'s text: a raw identifier keeps its `r#`, so `r#fn`
// is not the keyword `fn` to the core, as it is not to rustc.
cv_token Arena::token(NodeId id) {
    const Node& n = nodes_[id];
    // Takes a handle for every token, groups included, whose text stays empty. The caller makes
    // sure beforehand that there is room for it.
    cv_token t{add_tree(id), n.kind, {"", 0}};
    if (n.kind == CV_PUNCT) {
        // Points into the constant character table, so punctuation needs no stored text.
        t.text = {&kChars[n.ch & 0xFF], 1};
    } else if (n.kind == CV_IDENT && n.raw) {
        std::string_view raw = store("r#" + std::string(n.text, n.len));
        t.text = {raw.data(), raw.size()};
    } else if (!is_group(n.kind)) {
        t.text = {n.text, n.len};
    }
    return t;
}

std::vector<cv_token>& Arena::next_read() {
    if (reads_used_ == reads_.size()) reads_.emplace_back();
    // The buffer may hold tokens from before the last clear(); emptying it keeps its capacity.
    std::vector<cv_token>& out = reads_[reads_used_++];
    out.clear();
    return out;
}

// Runs the steps as a small stack machine. frames_[depth] collects the children of the innermost
// open group, and frame 0 those of the result. For open, identifier, close, the identifier goes to
// frame 1; the close freezes that frame into a group node, steps back to depth 0 and the group
// lands in frame 0.
cv_stream Arena::build(std::span<const cv_op> ops) {
    // These sizes are what undo_build() cuts back to, so they must be read before the first step
    // adds anything.
    const std::size_t nodes_before = nodes_.size(), pool_before = pool_.size();
    taken_.clear();
    auto open_frame = [this](std::size_t depth, cv_kind kind, cv_span span) {
        // Frames outlive the call and are reused, so each is reset here; left-over children from
        // an earlier build would otherwise join the new group.
        if (frames_.size() <= depth) frames_.resize(depth + 1);
        Frame& f = frames_[depth];
        f.head = {};
        f.tail.clear();
        f.kind = kind;
        f.span = span;
    };
    // A bad step leaves every handle and table as it was before the call.
    auto reject = [&](std::size_t step, std::string_view what) -> cv_stream {
        undo_build(nodes_before, pool_before);
        fail("stream_build", "step " + std::to_string(step) + ": " + std::string(what));
        return 0;
    };
    std::size_t depth = 0;
    open_frame(0, CV_GROUP_NONE, 0);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const cv_op& op = ops[i];
        // A zero span stands for the call site. The code for close, tree and stream steps does not
        // read this value: a closed group has the span of its open step.
        cv_span span = op.span == 0 ? call_site_ : op.span;
        if (op.code <= CV_OP_OPEN && !valid_span(span)) return reject(i, "invalid span handle");
        if ((op.code == CV_OP_IDENT || op.code == CV_OP_STRING) && !op.text.ptr && op.text.len != 0)
            return reject(i, "a text with a length but no bytes");
        NodeId made = 0;
        switch (op.code) {
        case CV_OP_IDENT: {
            std::string_view text = view_of(op.text);
            if (!is_identifier(text)) return reject(i, "not an identifier: `" + std::string(text) + "`");
            // The text is copied because the step's bytes belong to the caller. Identifiers built
            // this way are not raw.
            made = node_ident(store(text), false, span);
            break;
        }
        case CV_OP_PUNCT:
            if (!is_punct_char(op.value)) return reject(i, "not a punctuation character");
            if (op.spacing > CV_JOINT) return reject(i, "not a spacing");
            made = node_punct(static_cast<char>(op.value), static_cast<cv_spacing>(op.spacing), span);
            break;
        case CV_OP_STRING: {
            std::string_view value = view_of(op.text);
            if (find_invalid_utf8(value) != std::string_view::npos) return reject(i, "the value is not UTF-8");
            made = node_literal(store(quote_string(value)), span);
            break;
        }
        case CV_OP_OPEN:
            if (op.value > CV_GROUP_NONE) return reject(i, "not a group delimiter");
            open_frame(++depth, static_cast<cv_kind>(op.value), span);
            // Nothing is made yet: the group's node needs its children's range, which is known at
            // the close.
            continue;
        case CV_OP_CLOSE: {
            if (depth == 0) return reject(i, "a close without an open group");
            const Frame& group = frames_[depth];
            std::optional<Seq> children = freeze(group.head, group.tail);
            // freeze() has already recorded its failure, so that message is the one kept;
            // rejecting is still needed to undo the earlier steps.
            if (!children) return reject(i, "node pool exhausted");
            made = group_node(group.kind, *children, group.span);
            // Leaves the group before the shared push below the switch, which must put the new
            // node into the parent's frame.
            --depth;
            break;
        }
        case CV_OP_TREE: {
            std::uint32_t h = op.value;
            if (const char* problem = tree_problem(h)) return reject(i, problem);
            TreeSlot& t = trees_[index_of(h)];
            // Marked at once, so that the same handle named twice in one build is refused at its
            // second step. The list of taken handles lets undo_build() revive it.
            t.alive = false;
            taken_.push_back(h);
            made = t.node;
            break;
        }
        case CV_OP_STREAM: {
            std::uint32_t h = op.value;
            if (const char* problem = stream_problem(h)) return reject(i, problem);
            StreamSlot& s = streams_[index_of(h)];
            s.alive = false;
            taken_.push_back(h);
            // The tail is copied, not moved, so that a later bad step can
            // give the stream back whole.
            Frame& f = frames_[depth];
            if (f.head.len == 0 && f.tail.empty()) {
                // Taking over a whole stream keeps its shared range shared.
                f.head = s.head;
                f.tail = s.tail;
            } else {
                auto head = pool_.begin() + s.head.off;
                f.tail.insert(f.tail.end(), head, head + s.head.len);
                f.tail.insert(f.tail.end(), s.tail.begin(), s.tail.end());
            }
            continue;
        }
        default: return reject(i, "unknown step code " + std::to_string(op.code));
        }
        // Zero means that add_node() found the table full, or that a tree handle named the
        // placeholder node.
        if (made == 0) return reject(i, "arena full");
        frames_[depth].tail.push_back(made);
    }
    // Open groups are not closed implicitly; the whole build is undone instead.
    if (depth != 0) {
        undo_build(nodes_before, pool_before);
        fail("stream_build", "a group is left open");
        return 0;
    }
    Frame& top = frames_[0];
    cv_stream out = add_stream(top.head, std::move(top.tail));
    if (!out) {
        undo_build(nodes_before, pool_before);
        return 0;
    }
    // Only now, with no step left that can fail, may the consumed streams drop their tails; an
    // undo would have needed them.
    for (std::uint32_t h : taken_)
        if (has_tag(h, kStreamTag)) streams_[index_of(h)].tail = {};
    taken_.clear();
    return out;
}

// Cutting the tables back is enough because what a build appends is referred to only by its own
// frames and nodes, and no handle to it has been given out yet. The taken list holds just tree and
// stream handles, hence the plain else.
void Arena::undo_build(std::size_t nodes, std::size_t pool) {
    nodes_.resize(nodes);
    pool_.resize(pool);
    for (std::uint32_t h : taken_) {
        if (has_tag(h, kTreeTag))
            trees_[index_of(h)].alive = true;
        else
            streams_[index_of(h)].alive = true;
    }
    taken_.clear();
}

Arena::StreamSlot* Arena::stream_slot(cv_stream stream, const char* op) {
    // The checks live in the const overload. Casting const away is allowed here because this
    // method is itself called on a non-const arena.
    return const_cast<StreamSlot*>(std::as_const(*this).stream_slot(stream, op));
}

// Returns null when the handle is usable. It records no failure itself, so that build() can put
// the step number in front of the message. Tree handle 0x40000005 passed here fails the tag test,
// and a consumed stream gets a message of its own.
const char* Arena::stream_problem(cv_stream stream) const {
    if (!has_tag(stream, kStreamTag) || index_of(stream) == 0 || index_of(stream) >= streams_.size())
        return "invalid stream handle";
    if (!streams_[index_of(stream)].alive) return "stream used after it was consumed";
    return nullptr;
}

const char* Arena::tree_problem(cv_tree tree) const {
    if (!has_tag(tree, kTreeTag) || index_of(tree) == 0 || index_of(tree) >= trees_.size())
        return "invalid tree handle";
    if (!trees_[index_of(tree)].alive) return "tree used after it was consumed";
    return nullptr;
}

const Arena::StreamSlot* Arena::stream_slot(cv_stream stream, const char* op) const {
    if (const char* problem = stream_problem(stream)) {
        fail(op, problem);
        return nullptr;
    }
    return &streams_[index_of(stream)];
}

const Arena::TreeSlot* Arena::tree_slot(cv_tree tree, const char* op) const {
    if (const char* problem = tree_problem(tree)) {
        fail(op, problem);
        return nullptr;
    }
    return &trees_[index_of(tree)];
}

const Node* Arena::tree_node(cv_tree tree, const char* op) const {
    const TreeSlot* t = tree_slot(tree, op);
    return t ? &nodes_[t->node] : nullptr;
}

const Node* Arena::tree_node(cv_tree tree, cv_kind kind, const char* op) const {
    const Node* n = tree_node(tree, op);
    if (n && n->kind != kind) {
        fail(op, kind == CV_IDENT ? "not an identifier" : kind == CV_PUNCT ? "not a punctuation" : "not a literal");
        return nullptr;
    }
    return n;
}

// The node_ makers do not check or copy the text: it has to stay in place as long as the node
// does, and the make_ methods store it first. A null pointer is replaced so that readers can rely
// on a real one.
NodeId Arena::node_ident(std::string_view text, bool raw, cv_span span) {
    Node n;
    n.kind = CV_IDENT;
    n.raw = raw;
    n.span = span;
    n.text = text.data() ? text.data() : "";
    n.len = static_cast<std::uint32_t>(text.size());
    return add_node(n);
}

NodeId Arena::node_punct(char ch, cv_spacing spacing, cv_span span) {
    Node n;
    n.kind = CV_PUNCT;
    n.spacing = static_cast<std::uint8_t>(spacing);
    n.span = span;
    // Going through unsigned char keeps a negative char from being sign-extended.
    n.ch = static_cast<unsigned char>(ch);
    return add_node(n);
}

NodeId Arena::node_literal(std::string_view text, cv_span span) {
    Node n;
    n.kind = CV_LITERAL;
    n.span = span;
    n.text = text.data() ? text.data() : "";
    n.len = static_cast<std::uint32_t>(text.size());
    return add_node(n);
}

// Stores only how many children the group has. The count must match what the unfold function later
// delivers, which unfolded() checks.
NodeId Arena::node_folded(cv_kind delimiter, std::uint32_t children, cv_span span) {
    Node n;
    n.kind = static_cast<std::uint8_t>(delimiter);
    n.span = span;
    n.first = kFolded;
    n.len = children;
    return add_node(n);
}

void Arena::set_folding(std::uint32_t source, Unfold unfold, std::vector<std::string> kept_by) {
    foldings_.push_back({source, std::move(unfold), std::move(kept_by)});
}

// True when each registered folding lists the word, and also when there are none. With lists {a,
// b} and {b}, the answer is true for b and false for a.
bool Arena::folds_lack(std::string_view word) const {
    for (const Folding& f : foldings_) {
        bool kept = false;
        for (const std::string& k : f.kept_by)
            kept = kept || k == word;
        if (!kept) return false;
    }
    return true;
}

// Expects a group whose `first` is at least kUnfolded. The first call runs the unfold function for
// the group's source and saves the ids; later calls go straight to the saved list.
std::span<const NodeId> Arena::unfolded(const Node& group) const {
    if (group.first == kFolded) {
        // Unfolding changes no child a reader can see: they are lexed now
        // instead of before, into tables where nothing moves.
        Arena& self = const_cast<Arena&>(*this);
        Node& g = const_cast<Node&>(group);
        std::optional<SpanRange> r = range(g.span);
        std::vector<NodeId> inside;
        for (const Folding& f : foldings_)
            if (r && f.source == r->source) inside = f.unfold(self, *r);
        if (inside.size() != g.len) {
            fail("arena", "a folded group lexed again differs");
            // Readers trust `len`, so a list of the wrong length is cut or padded with id 0, the
            // placeholder node, which can be looked up without leaving the table.
            inside.resize(g.len, 0);
        }
        if (unfolded_.size() >= kUnfolded - 1) {
            fail("arena", "too many unfolded groups");
            return {};
        }
        self.unfolded_.push_back(std::move(inside));
        // Overwriting `first` is what makes the work happen once. The second group to be unfolded
        // gets kUnfolded | 1, and masking that bit off below gives index 1 again.
        g.first = kUnfolded | static_cast<std::uint32_t>(unfolded_.size() - 1);
    }
    const std::vector<NodeId>& inside = unfolded_[group.first & ~kUnfolded];
    return {inside.data(), inside.size()};
}

// Copies the children to the end of the pool. They must not be a view of the pool itself, which
// may move as it grows; stream_from() is the one that handles that case.
NodeId Arena::node_group(cv_kind delimiter, std::span<const NodeId> children, cv_span span) {
    if (pool_.size() + children.size() >= kUnfolded) {
        fail("arena", "node pool exhausted");
        return 0;
    }
    Node n;
    n.kind = static_cast<std::uint8_t>(delimiter);
    n.span = span;
    n.first = static_cast<std::uint32_t>(pool_.size());
    n.len = static_cast<std::uint32_t>(children.size());
    pool_.insert(pool_.end(), children.begin(), children.end());
    return add_node(n);
}

cv_stream Arena::stream_from(std::span<const NodeId> nodes) {
    if (pool_.size() + nodes.size() >= kUnfolded) {
        fail("arena", "node pool exhausted");
        return 0;
    }
    const std::size_t at = pool_.size();
    Seq seq{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(nodes.size())};
    // The nodes may be the pool's own (a group's children, as a reader holds
    // them): the pool grows first, and they are copied from where they are then.
    const std::less<const NodeId*> before;
    if (!nodes.empty() && !before(nodes.data(), pool_.data()) && before(nodes.data(), pool_.data() + at)) {
        // The offset is taken before the resize, after which the old pointer may dangle. Three ids
        // at offset 4 in a pool of 10 are copied to offset 10 of a pool of 13.
        const auto from = nodes.data() - pool_.data();
        pool_.resize(at + nodes.size());
        std::copy_n(pool_.begin() + from, nodes.size(), pool_.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
        pool_.insert(pool_.end(), nodes.begin(), nodes.end());
    }
    return add_stream(seq, {});
}

// Does not consume the stream. The view holds raw pointers, so it ends when the pool grows or when
// the stream is pushed to or consumed.
std::optional<StreamView> Arena::view(cv_stream stream) const {
    const StreamSlot* s = stream_slot(stream, "view");
    if (!s) return std::nullopt;
    return StreamView{{pool_.data() + s->head.off, s->head.len}, {s->tail.data(), s->tail.size()}};
}

NodeId Arena::node_of(cv_tree tree) const {
    const TreeSlot* t = tree_slot(tree, "node_of");
    return t ? t->node : 0;
}

// Gives a new handle on each call. An unknown node yields 0 without recording a failure.
cv_tree Arena::tree_of(NodeId node) { return node && node < nodes_.size() ? add_tree(node) : 0; }

ArenaStats Arena::stats() const {
    // Takes off the placeholders, one node and one slot each for trees and streams. Consumed
    // handles still count.
    return {nodes_.size() - 1, pool_.size(), trees_.size() + streams_.size() - 2, text_bytes_};
}

// The C++ interface: the same checks as the table, by handle.

cv_stream Arena::make_stream(std::initializer_list<cv_tree> trees) {
    // Going through build() makes this all or nothing: if one handle is bad or repeated, the
    // others come back alive.
    std::vector<cv_op> ops;
    ops.reserve(trees.size());
    for (cv_tree t : trees)
        ops.push_back(cv_op{CV_OP_TREE, t, 0, CV_ALONE, {nullptr, 0}});
    return build(ops);
}

// Both handles are checked before anything changes, so a bad one leaves the other as it was. The
// stream stays alive and only the tree is consumed.
void Arena::push(cv_stream stream, cv_tree tree) {
    StreamSlot* s = stream_slot(stream, "push");
    const TreeSlot* t = tree_slot(tree, "push");
    if (!s || !t) return;
    s->tail.push_back(t->node);
    trees_[index_of(tree)].alive = false;
}

// Takes the text without `r#`; rawness is a flag, and token() adds the prefix when the core reads
// it.
cv_tree Arena::make_ident(std::string_view text, cv_span span, bool raw) {
    if (!is_identifier(text)) {
        fail("make_ident", "not an identifier: `" + std::string(text) + "`");
        return 0;
    }
    if (!valid_span(span)) {
        fail("make_ident", "invalid span handle");
        return 0;
    }
    NodeId id = node_ident(store(text), raw, span);
    return id ? add_tree(id) : 0;
}

cv_tree Arena::make_punct(char ch, cv_spacing spacing, cv_span span) {
    if (!is_punct_char(static_cast<unsigned char>(ch)) || spacing > CV_JOINT || !valid_span(span)) {
        fail("make_punct", "invalid punctuation");
        return 0;
    }
    NodeId id = node_punct(ch, spacing, span);
    return id ? add_tree(id) : 0;
}

// Only the span is checked; whether the text is a well-formed literal is up to the caller.
cv_tree Arena::make_literal(std::string_view text, cv_span span) {
    if (!valid_span(span)) {
        fail("make_literal", "invalid span handle");
        return 0;
    }
    NodeId id = node_literal(store(text), span);
    return id ? add_tree(id) : 0;
}

cv_tree Arena::make_group(cv_kind delimiter, cv_stream inner, cv_span span) {
    if (delimiter > CV_GROUP_NONE) {
        fail("make_group", "not a group delimiter");
        return 0;
    }
    if (!valid_span(span)) {
        fail("make_group", "invalid span handle");
        return 0;
    }
    StreamSlot* s = stream_slot(inner, "make_group");
    if (!s) return 0;
    std::optional<Seq> children = freeze(s->head, s->tail);
    if (!children) return 0;
    NodeId id = group_node(delimiter, *children, span);
    if (!id) return 0;
    // The inner stream is consumed last, after the steps that can fail for lack of room, so such a
    // failure leaves it usable.
    s = &streams_[index_of(inner)];
    s->alive = false;
    s->tail = {};
    return add_tree(id);
}

// Unlike the table's stream_read, this leaves the stream alive, and each call hands out new
// handles to the same nodes.
std::vector<cv_tree> Arena::trees(cv_stream stream) {
    std::vector<cv_tree> out;
    auto v = view(stream);
    if (!v) return out;
    out.reserve(v->size());
    // The view points into tables that handing out handles does not touch.
    for (NodeId n : v->head)
        out.push_back(add_tree(n));
    for (NodeId n : v->tail)
        out.push_back(add_tree(n));
    return out;
}

// An invalid handle also gives 0, but records a failure, which an empty stream does not.
std::size_t Arena::size(cv_stream stream) const {
    auto v = view(stream);
    return v ? v->size() : 0;
}

cv_stream Arena::inner(cv_tree group) { return Ops::group_stream(this, group); }

std::optional<cv_kind> Arena::kind(cv_tree tree) const {
    const Node* n = tree_node(tree, "kind");
    if (!n) return std::nullopt;
    return static_cast<cv_kind>(n->kind);
}

// A raw identifier comes back without its `r#`, unlike in token(); is_raw() tells the two apart. A
// group gives empty text and no failure.
std::string_view Arena::text(cv_tree tree) const {
    const Node* n = tree_node(tree, "text");
    if (!n || is_group(n->kind)) return {};
    if (n->kind == CV_PUNCT) return {&kChars[n->ch & 0xFF], 1};
    return {n->text, n->len};
}

// Asking about a tree that is not an identifier is recorded as a failure and answers false.
bool Arena::is_raw(cv_tree tree) const {
    const Node* n = tree_node(tree, CV_IDENT, "is_raw");
    return n && n->raw;
}

cv_spacing Arena::spacing(cv_tree tree) const {
    const Node* n = tree_node(tree, CV_PUNCT, "spacing");
    return n ? static_cast<cv_spacing>(n->spacing) : CV_ALONE;
}

cv_span Arena::span(cv_tree tree) const {
    const Node* n = tree_node(tree, "span");
    return n ? n->span : 0;
}

std::optional<std::string> Arena::string_value(cv_tree tree) const {
    const Node* n = tree_node(tree, "string_value");
    // A tree of another kind is an ordinary "no value" here; only a bad handle is recorded as a
    // failure.
    if (!n || n->kind != CV_LITERAL) return std::nullopt;
    // The full qualification is needed because the member of the same name hides the free
    // function.
    return corvane::host::string_value({n->text, n->len});
}

} // namespace corvane::host
