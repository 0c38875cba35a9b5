/*
 * Ties one file's text to its trees in the arena, and turns nodes and spans into byte ranges and
 * diagnostics. Both public ways of lexing differ only in their options and meet in one overload,
 * which gives either a Source or the diagnostic that failure builds. The range methods rest on
 * range_of_span, which accepts spans of this source alone, and the error overloads use them to
 * place a core error in the text.
 */
#include "uses/source.hpp"

#include <cstdio>

#include "lexer.hpp"
#include "project/files.hpp"
#include "text.hpp"

namespace corvane::cli {

// The text is taken from the arena by its source number, so the offsets in spans index the same
// bytes. lines_ is built from text_, which must therefore be initialised before it.
Source::Source(host::Arena& arena, std::string name, std::uint32_t source, std::vector<host::NodeId> top)
    : arena_(&arena), name_(std::move(name)), source_(source), text_(arena.source_text(source)), top_(std::move(top)),
      lines_(std::make_shared<const host::LineIndex>(text_)) {}

Diagnostic Source::failure(const std::string& name, std::string_view bytes, const host::LexError& e) {
    Diagnostic d;
    if (e.kind == host::LexError::Kind::NotUtf8) {
        char byte[8];
        // The cast to unsigned char keeps a byte such as 0xFF from being sign-extended where char
        // is signed, so two digits are enough and the result fits the buffer.
        std::snprintf(byte, sizeof byte, "0x%02X", unsigned(static_cast<unsigned char>(bytes[e.offset])));
        d.message = files::couldnt_read(name, "stream did not contain valid UTF-8");
        d.notes.push_back("the byte " + std::string(byte) + " at line " + std::to_string(e.position.line) +
                          ", column " + std::to_string(e.position.column) + " is not UTF-8");
        // This diagnostic carries no place; the note alone says where the byte is.
        return d;
    }
    d.message = e.message;
    // The lexer has copied the text when it failed after the UTF-8 check.
    d.place = Place{name, bytes, e.offset, e.end};
    return d;
}

Expected<Source, Diagnostic> Source::lex(host::Arena& arena, std::string name, std::string_view bytes,
                                         host::Edition edition) {
    host::LexOptions options;
    options.edition = edition;
    return lex(arena, std::move(name), bytes, options);
}

// The arena borrows `bytes` rather than copying them, so the caller must keep them alive and
// unchanged for as long as the arena's text or this Source is used.
Expected<Source, Diagnostic> Source::lex_in_place(host::Arena& arena, std::string name, std::string_view bytes,
                                                  host::Edition edition, std::vector<std::string> fold_unless) {
    host::LexOptions options;
    options.edition = edition;
    options.borrow_source = true;
    options.fold_unless = std::move(fold_unless);
    return lex(arena, std::move(name), bytes, options);
}

// Registers the text without lexing it: there are no top-level trees, and `bytes` is only viewed,
// so it must outlive the Source.
Source Source::unlexed(host::Arena& arena, std::string name, std::string_view bytes) {
    return Source(arena, std::move(name), arena.add_source_view(bytes), {});
}

Expected<Source, Diagnostic> Source::lex(host::Arena& arena, std::string name, std::string_view bytes,
                                         const host::LexOptions& options) {
    host::Lexed lexed = host::lex(arena, bytes, options);
    if (!lexed.ok()) return failure(name, bytes, *lexed.error);
    std::vector<host::NodeId> top = uses::top_level(arena, lexed.stream);
    // The lexer names its copy of the text only through the spans it makes.
    std::uint32_t source = 0;
    // The first top-level tree is enough to learn the source number; 0 means that none has been
    // found yet.
    if (!top.empty())
        if (std::optional<host::SpanRange> r = arena.range(arena.node(top.front()).span)) source = r->source;
    // A file of comments and blanks alone has no span to name it by; its text
    // is all the commands write back.
    if (source == 0) source = options.borrow_source ? arena.add_source_view(bytes) : arena.add_source(bytes);
    return Source(arena, std::move(name), source, std::move(top));
}

std::optional<Range> Source::range_of_span(cv_span span) const {
    std::optional<host::SpanRange> r = arena_->range(span);
    // A span from another source is refused, since its offsets would point at unrelated bytes of
    // this text.
    if (!r || r->source != source_) return std::nullopt;
    return Range{r->begin, r->end};
}

std::optional<Range> Source::range(host::NodeId node) const { return range_of_span(arena_->node(node).span); }

// Nodes with no range here are skipped from both ends. If four nodes have the ranges none, 4 to 6,
// 9 to 12 and none, the result is 4 to 12. Nodes must be in source order; an empty list, or one
// with no range at all, gives nothing.
std::optional<Range> Source::range(std::span<const host::NodeId> nodes) const {
    std::optional<Range> first, last;
    for (host::NodeId n : nodes)
        if ((first = range(n))) break;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        if ((last = range(*it))) break;
    if (!first || !last) return std::nullopt;
    return Range{first->begin, last->end};
}

Range Source::use_range(const uses::Use& use, std::span<const host::NodeId> sequence) const {
    // Under a `cfg_attr` only the path and its arguments are marked, not the whole attribute. If
    // either end has no range, the marking falls back to all the trees of the use, and then to an
    // empty Range.
    if (use.in_cfg_attr) {
        std::optional<Range> first = range(use.path_first), last = range(use.call_last);
        if (first && last) return Range{first->begin, last->end};
    }
    std::span<const host::NodeId> nodes = sequence.subspan(use.first, use.last - use.first);
    return range(nodes).value_or(Range{});
}

Diagnostic Source::diagnostic(std::string message, Range where, std::string label) const {
    Diagnostic d;
    d.message = std::move(message);
    d.place = place(where);
    d.label = std::move(label);
    return d;
}

// Each end of the error is resolved by itself: a call-site handle becomes `call_site`, and a begin
// that has no range here does too.
Diagnostic Source::error(const Error& e, Range call_site, std::string origin) const {
    bool begin_at_call_site = arena_->is_call_site(e.begin.handle);
    std::optional<Range> begin = begin_at_call_site ? call_site : range_of_span(e.begin.handle);
    std::optional<Range> end = arena_->is_call_site(e.end.handle) ? call_site : range_of_span(e.end.handle);
    if (!begin) begin = call_site;
    // Keeps the range from running backwards: with begin at 20 to 25 and end at 3 to 8, 8 lies
    // before 20, so the error covers 20 to 25.
    if (!end || end->end < begin->begin) end = begin;
    Diagnostic d;
    d.message = e.message;
    d.place = place(Range{begin->begin, end->end});
    // rustc goes on to offer a macro backtrace, which has nothing to show
    // for a use found in source text.
    if (begin_at_call_site && !origin.empty()) d.notes.push_back("this error originates in the " + origin);
    return d;
}

// Supplies the call site and the origin from the use, naming its path as stored there. The origin
// reaches the reader only when the error begins at the call site.
Diagnostic Source::error(const uses::Use& use, std::span<const host::NodeId> sequence, const Error& e) const {
    std::string origin = use.form == uses::Form::Attribute ? "attribute macro" : "macro";
    return error(e, use_range(use, sequence), origin + " `" + use.path + "`");
}

} // namespace corvane::cli
