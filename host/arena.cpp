#include "arena.hpp"

#include "escape.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

namespace corvane::host {

namespace {

// Handles carry their table in the top two bits, so that a stream passed where
// a tree is expected is caught instead of read as some unrelated tree.
enum Tag : std::uint32_t { kStreamTag = 0, kTreeTag = 1, kIterTag = 2, kSpanTag = 3 };
constexpr std::uint32_t kIndexBits = 30;
constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr std::size_t kChunkSize = 64 * 1024;

constexpr std::uint32_t make_handle(Tag tag, std::size_t index) {
    return (static_cast<std::uint32_t>(tag) << kIndexBits) | static_cast<std::uint32_t>(index);
}
constexpr bool has_tag(std::uint32_t handle, Tag tag) { return (handle >> kIndexBits) == tag; }
constexpr std::uint32_t index_of(std::uint32_t handle) { return handle & kIndexMask; }

constexpr cv_str kEmpty{"", 0};

bool is_group(std::uint8_t kind) { return kind <= CV_GROUP_NONE; }

} // namespace

// The table's entries: each recovers the arena from `ctx` and never throws.
struct Arena::Ops {
    static Arena& self(void* ctx) { return *static_cast<Arena*>(ctx); }

    static int failed(void* ctx) { return self(ctx).failed_ ? 1 : 0; }
    static cv_span call_site(void* ctx) { return self(ctx).call_site_; }

    static cv_stream stream_new(void* ctx) { return self(ctx).add_stream({}, {}); }

    static int stream_is_empty(void* ctx, cv_stream stream) {
        const StreamSlot* s = self(ctx).stream_slot(stream, "stream_is_empty");
        return !s || (s->head.len == 0 && s->tail.empty());
    }

    static void stream_push(void* ctx, cv_stream stream, cv_tree tree) {
        Arena& a = self(ctx);
        StreamSlot* s = a.stream_slot(stream, "stream_push");
        const TreeSlot* t = a.tree_slot(tree, "stream_push");
        if (!s || !t) return;
        s->tail.push_back(t->node);
        a.trees_[index_of(tree)].alive = false;
    }

    static void stream_extend(void* ctx, cv_stream dst, cv_stream src) {
        Arena& a = self(ctx);
        if (dst == src) {
            a.fail("stream_extend", "a stream cannot be extended by itself");
            return;
        }
        StreamSlot* d = a.stream_slot(dst, "stream_extend");
        StreamSlot* s = a.stream_slot(src, "stream_extend");
        if (!d || !s) return;
        if (d->head.len == 0 && d->tail.empty()) {
            // Taking over the whole source keeps its shared range shared.
            d->head = s->head;
            d->tail = std::move(s->tail);
        } else {
            auto head = a.pool_.begin() + s->head.off;
            d->tail.insert(d->tail.end(), head, head + s->head.len);
            d->tail.insert(d->tail.end(), s->tail.begin(), s->tail.end());
        }
        s->alive = false;
        s->tail = {};
    }

    static cv_iter iter_new(void* ctx, cv_stream stream) {
        Arena& a = self(ctx);
        StreamSlot* s = a.stream_slot(stream, "iter_new");
        if (!s) return 0;
        if (a.iters_.size() > kIndexMask) {
            a.fail("iter_new", "too many handles");
            return 0;
        }
        a.iters_.push_back({s->head, std::move(s->tail), 0});
        s->alive = false;
        s->tail = {};
        return make_handle(kIterTag, a.iters_.size() - 1);
    }

    static cv_token iter_next(void* ctx, cv_iter iter) {
        Arena& a = self(ctx);
        if (!has_tag(iter, kIterTag) || index_of(iter) == 0 || index_of(iter) >= a.iters_.size()) {
            a.fail("iter_next", "invalid iterator handle");
            return {0, 0};
        }
        IterSlot& it = a.iters_[index_of(iter)];
        NodeId node;
        if (it.pos < it.head.len) {
            node = a.pool_[it.head.off + it.pos];
        } else if (it.pos - it.head.len < it.tail.size()) {
            node = it.tail[it.pos - it.head.len];
        } else {
            return {0, 0};
        }
        ++it.pos;
        cv_tree tree = a.add_tree(node);
        return {tree, tree ? a.nodes_[node].kind : 0u};
    }

    static cv_span tree_span(void* ctx, cv_tree tree) {
        const Node* n = self(ctx).tree_node(tree, "tree_span");
        return n ? n->span : 0;
    }

    static void tree_set_span(void* ctx, cv_tree tree, cv_span span) {
        Arena& a = self(ctx);
        const Node* n = a.tree_node(tree, "tree_set_span");
        if (!n) return;
        if (!a.valid_span(span)) {
            a.fail("tree_set_span", "invalid span handle");
            return;
        }
        // Nodes are shared with every stream that holds them: give this
        // handle its own copy rather than respan the others.
        Node copy = *n;
        copy.span = span;
        NodeId id = a.add_node(copy);
        if (id) a.trees_[index_of(tree)].node = id;
    }

    static cv_stream group_stream(void* ctx, cv_tree group) {
        Arena& a = self(ctx);
        const Node* n = a.tree_node(group, "group_stream");
        if (!n) return 0;
        if (!is_group(n->kind)) {
            a.fail("group_stream", "not a group");
            return 0;
        }
        return a.add_stream({n->off, n->len}, {});
    }

    static cv_tree group_new(void* ctx, std::uint32_t kind, cv_stream stream) {
        Arena& a = self(ctx);
        if (kind > CV_GROUP_NONE) {
            a.fail("group_new", "not a group delimiter");
            return 0;
        }
        StreamSlot* s = a.stream_slot(stream, "group_new");
        if (!s) return 0;
        Seq seq = a.freeze(*s);
        Node node;
        node.kind = static_cast<std::uint8_t>(kind);
        node.span = a.call_site_;
        node.off = seq.off;
        node.len = seq.len;
        s = &a.streams_[index_of(stream)];
        s->alive = false;
        s->tail = {};
        NodeId id = a.add_node(node);
        return id ? a.add_tree(id) : 0;
    }

    // As `proc_macro::Ident`'s text: a raw identifier keeps its `r#`, so
    // `r#fn` is not the keyword `fn` to the core, as it is not to rustc.
    static cv_str ident_text(void* ctx, cv_tree ident) {
        Arena& a = self(ctx);
        const Node* n = a.tree_node(ident, CV_IDENT, "ident_text");
        if (!n) return kEmpty;
        if (!n->flag) return cv_str{n->text, n->len};
        std::string_view raw = a.store("r#" + std::string(n->text, n->len));
        return cv_str{raw.data(), raw.size()};
    }

    static cv_tree ident_new(void* ctx, cv_str text, cv_span span) {
        return self(ctx).make_ident({text.ptr ? text.ptr : "", text.len}, span);
    }

    static std::uint32_t punct_char(void* ctx, cv_tree punct) {
        const Node* n = self(ctx).tree_node(punct, CV_PUNCT, "punct_char");
        return n ? n->off : 0;
    }

    static cv_tree punct_new(void* ctx, std::uint32_t ch, std::uint32_t spacing) {
        Arena& a = self(ctx);
        if (!is_punct_char(ch)) {
            a.fail("punct_new", "not a punctuation character");
            return 0;
        }
        if (spacing > CV_JOINT) {
            a.fail("punct_new", "not a spacing");
            return 0;
        }
        return a.make_punct(static_cast<char>(ch), static_cast<cv_spacing>(spacing), a.call_site_);
    }

    static cv_str literal_text(void* ctx, cv_tree literal) {
        const Node* n = self(ctx).tree_node(literal, CV_LITERAL, "literal_text");
        return n ? cv_str{n->text, n->len} : kEmpty;
    }

    static cv_tree literal_string(void* ctx, cv_str value) {
        Arena& a = self(ctx);
        std::string_view v(value.ptr ? value.ptr : "", value.len);
        if (find_invalid_utf8(v) != std::string_view::npos) {
            a.fail("literal_string", "the value is not UTF-8");
            return 0;
        }
        std::string_view text = a.store(quote_string(v));
        NodeId id = a.node_literal(text, a.call_site_);
        return id ? a.add_tree(id) : 0;
    }

    static void internal_error(void* ctx, cv_str message) {
        Arena& a = self(ctx);
        if (!a.internal_error_) a.internal_error_.emplace(message.ptr ? message.ptr : "", message.len);
    }
};

Arena::Arena() {
    table_.ctx = this;
    table_.failed = &Ops::failed;
    table_.call_site = &Ops::call_site;
    table_.stream_new = &Ops::stream_new;
    table_.stream_is_empty = &Ops::stream_is_empty;
    table_.stream_push = &Ops::stream_push;
    table_.stream_extend = &Ops::stream_extend;
    table_.iter_new = &Ops::iter_new;
    table_.iter_next = &Ops::iter_next;
    table_.tree_span = &Ops::tree_span;
    table_.tree_set_span = &Ops::tree_set_span;
    table_.group_stream = &Ops::group_stream;
    table_.group_new = &Ops::group_new;
    table_.ident_text = &Ops::ident_text;
    table_.ident_new = &Ops::ident_new;
    table_.punct_char = &Ops::punct_char;
    table_.punct_new = &Ops::punct_new;
    table_.literal_text = &Ops::literal_text;
    table_.literal_string = &Ops::literal_string;
    table_.internal_error = &Ops::internal_error;
    clear();
}

void Arena::clear() {
    // Index 0 of every table is a placeholder, so that 0 is never a handle.
    nodes_.assign(1, Node{});
    pool_.clear();
    trees_.assign(1, TreeSlot{});
    streams_.clear();
    streams_.emplace_back();
    iters_.clear();
    iters_.emplace_back();
    spans_.assign(1, SpanRange{});
    spans_.push_back(SpanRange{});
    call_site_ = make_handle(kSpanTag, 1);
    sources_.assign(1, std::string_view{});
    // Keep one ordinary chunk: a fuzzer or benchmark clears once per input.
    if (!chunks_.empty() && chunks_.front().size == kChunkSize) {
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

std::optional<std::string_view> Arena::internal_error() const {
    if (!internal_error_) return std::nullopt;
    return std::string_view(*internal_error_);
}

void Arena::fail(std::string_view op, std::string_view what) const {
    if (failed_) return;
    failed_ = true;
    failure_.assign(op);
    failure_ += ": ";
    failure_ += what;
}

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

std::uint32_t Arena::add_source(std::string_view text) {
    if (text.size() >= std::numeric_limits<std::uint32_t>::max() ||
        sources_.size() >= std::numeric_limits<std::uint32_t>::max()) {
        fail("add_source", "source text too large");
        return 0;
    }
    sources_.push_back(store(text));
    return static_cast<std::uint32_t>(sources_.size() - 1);
}

std::string_view Arena::source_text(std::uint32_t source) const {
    return source < sources_.size() ? sources_[source] : std::string_view{};
}

cv_span Arena::new_span(std::uint32_t source, std::uint32_t begin, std::uint32_t end) {
    if (source == 0 || source >= sources_.size() || begin > end || end > sources_[source].size()) {
        fail("new_span", "range outside its source text");
        return 0;
    }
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
    spans_[index_of(call_site_)] = spans_[index_of(span)];
}

bool Arena::valid_span(cv_span span) const {
    return has_tag(span, kSpanTag) && index_of(span) != 0 && index_of(span) < spans_.size();
}

std::optional<SpanRange> Arena::range(cv_span span) const {
    if (!valid_span(span)) return std::nullopt;
    return spans_[index_of(span)];
}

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

NodeId Arena::add_node(const Node& node) {
    if (nodes_.size() >= std::numeric_limits<NodeId>::max()) {
        fail("arena", "too many nodes");
        return 0;
    }
    nodes_.push_back(node);
    return static_cast<NodeId>(nodes_.size() - 1);
}

cv_stream Arena::add_stream(Seq head, std::vector<NodeId> tail) {
    if (streams_.size() > kIndexMask) {
        fail("arena", "too many handles");
        return 0;
    }
    streams_.push_back({head, std::move(tail), true});
    return make_handle(kStreamTag, streams_.size() - 1);
}

cv_tree Arena::add_tree(NodeId node) {
    if (trees_.size() > kIndexMask) {
        fail("arena", "too many handles");
        return 0;
    }
    trees_.push_back({node, true});
    return make_handle(kTreeTag, trees_.size() - 1);
}

Arena::Seq Arena::freeze(StreamSlot& stream) {
    if (stream.tail.empty()) return stream.head;
    std::size_t n = std::size_t{stream.head.len} + stream.tail.size();
    if (pool_.size() + n > std::numeric_limits<std::uint32_t>::max()) {
        fail("arena", "node pool exhausted");
        return {};
    }
    Seq seq{static_cast<std::uint32_t>(pool_.size()), static_cast<std::uint32_t>(n)};
    // No exact reserve: growth must stay geometric, or building nested
    // groups one by one takes quadratic time.
    for (std::uint32_t i = 0; i < stream.head.len; ++i)
        pool_.push_back(pool_[stream.head.off + i]);
    pool_.insert(pool_.end(), stream.tail.begin(), stream.tail.end());
    return seq;
}

Arena::StreamSlot* Arena::stream_slot(cv_stream stream, const char* op) {
    return const_cast<StreamSlot*>(std::as_const(*this).stream_slot(stream, op));
}

const Arena::StreamSlot* Arena::stream_slot(cv_stream stream, const char* op) const {
    if (!has_tag(stream, kStreamTag) || index_of(stream) == 0 || index_of(stream) >= streams_.size()) {
        fail(op, "invalid stream handle");
        return nullptr;
    }
    const StreamSlot& s = streams_[index_of(stream)];
    if (!s.alive) {
        fail(op, "stream used after it was consumed");
        return nullptr;
    }
    return &s;
}

const Arena::TreeSlot* Arena::tree_slot(cv_tree tree, const char* op) const {
    if (!has_tag(tree, kTreeTag) || index_of(tree) == 0 || index_of(tree) >= trees_.size()) {
        fail(op, "invalid tree handle");
        return nullptr;
    }
    const TreeSlot& t = trees_[index_of(tree)];
    if (!t.alive) {
        fail(op, "tree used after it was consumed");
        return nullptr;
    }
    return &t;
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

NodeId Arena::node_ident(std::string_view text, bool raw, cv_span span) {
    Node n;
    n.kind = CV_IDENT;
    n.flag = raw;
    n.span = span;
    n.text = text.data() ? text.data() : "";
    n.len = static_cast<std::uint32_t>(text.size());
    return add_node(n);
}

NodeId Arena::node_punct(char ch, cv_spacing spacing, cv_span span) {
    Node n;
    n.kind = CV_PUNCT;
    n.flag = static_cast<std::uint8_t>(spacing);
    n.span = span;
    n.off = static_cast<unsigned char>(ch);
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

NodeId Arena::node_group(cv_kind delimiter, std::span<const NodeId> children, cv_span span) {
    if (pool_.size() + children.size() > std::numeric_limits<std::uint32_t>::max()) {
        fail("arena", "node pool exhausted");
        return 0;
    }
    Node n;
    n.kind = static_cast<std::uint8_t>(delimiter);
    n.span = span;
    n.off = static_cast<std::uint32_t>(pool_.size());
    n.len = static_cast<std::uint32_t>(children.size());
    pool_.insert(pool_.end(), children.begin(), children.end());
    return add_node(n);
}

cv_stream Arena::stream_from(std::span<const NodeId> nodes) {
    if (pool_.size() + nodes.size() > std::numeric_limits<std::uint32_t>::max()) {
        fail("arena", "node pool exhausted");
        return 0;
    }
    Seq seq{static_cast<std::uint32_t>(pool_.size()), static_cast<std::uint32_t>(nodes.size())};
    pool_.insert(pool_.end(), nodes.begin(), nodes.end());
    return add_stream(seq, {});
}

std::optional<StreamView> Arena::view(cv_stream stream) const {
    const StreamSlot* s = stream_slot(stream, "view");
    if (!s) return std::nullopt;
    return StreamView{{pool_.data() + s->head.off, s->head.len}, {s->tail.data(), s->tail.size()}};
}

NodeId Arena::node_of(cv_tree tree) const {
    const TreeSlot* t = tree_slot(tree, "node_of");
    return t ? t->node : 0;
}

cv_tree Arena::tree_of(NodeId node) { return node && node < nodes_.size() ? add_tree(node) : 0; }

ArenaStats Arena::stats() const {
    return {nodes_.size() - 1, pool_.size(), trees_.size() + streams_.size() + iters_.size() - 3, text_bytes_};
}

// The C++ interface: the same checks as the table, by handle.

cv_stream Arena::make_stream(std::initializer_list<cv_tree> trees) {
    cv_stream s = Ops::stream_new(this);
    for (cv_tree t : trees)
        Ops::stream_push(this, s, t);
    return s;
}

void Arena::push(cv_stream stream, cv_tree tree) { Ops::stream_push(this, stream, tree); }

cv_tree Arena::make_ident(std::string_view text, cv_span span, bool raw) {
    if (!is_identifier(text)) {
        fail("ident_new", "not an identifier: `" + std::string(text) + "`");
        return 0;
    }
    if (!valid_span(span)) {
        fail("ident_new", "invalid span handle");
        return 0;
    }
    NodeId id = node_ident(store(text), raw, span);
    return id ? add_tree(id) : 0;
}

cv_tree Arena::make_punct(char ch, cv_spacing spacing, cv_span span) {
    if (!is_punct_char(static_cast<unsigned char>(ch)) || spacing > CV_JOINT || !valid_span(span)) {
        fail("punct_new", "invalid punctuation");
        return 0;
    }
    NodeId id = node_punct(ch, spacing, span);
    return id ? add_tree(id) : 0;
}

cv_tree Arena::make_literal(std::string_view text, cv_span span) {
    if (!valid_span(span)) {
        fail("literal", "invalid span handle");
        return 0;
    }
    NodeId id = node_literal(store(text), span);
    return id ? add_tree(id) : 0;
}

cv_tree Arena::make_group(cv_kind delimiter, cv_stream inner, cv_span span) {
    if (!valid_span(span)) {
        fail("group_new", "invalid span handle");
        return 0;
    }
    cv_tree g = Ops::group_new(this, delimiter, inner);
    if (g) nodes_[trees_[index_of(g)].node].span = span;
    return g;
}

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

std::string_view Arena::text(cv_tree tree) const {
    const Node* n = tree_node(tree, "text");
    if (!n || is_group(n->kind)) return {};
    if (n->kind == CV_PUNCT) {
        // A view of the character itself: the table of all bytes never moves.
        static constexpr auto kChars = [] {
            std::array<char, 256> chars{};
            for (int i = 0; i < 256; ++i)
                chars[i] = static_cast<char>(i);
            return chars;
        }();
        return {&kChars[n->off & 0xFF], 1};
    }
    return {n->text, n->len};
}

bool Arena::is_raw(cv_tree tree) const {
    const Node* n = tree_node(tree, CV_IDENT, "is_raw");
    return n && n->flag;
}

cv_spacing Arena::spacing(cv_tree tree) const {
    const Node* n = tree_node(tree, CV_PUNCT, "spacing");
    return n ? static_cast<cv_spacing>(n->flag) : CV_ALONE;
}

cv_span Arena::span(cv_tree tree) const {
    const Node* n = tree_node(tree, "span");
    return n ? n->span : 0;
}

std::optional<std::string> Arena::string_value(cv_tree tree) const {
    const Node* n = tree_node(tree, "string_value");
    if (!n || n->kind != CV_LITERAL) return std::nullopt;
    return corvane::host::string_value({n->text, n->len});
}

} // namespace corvane::host
