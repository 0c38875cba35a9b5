// One Rust file lexed into the arena, and the places of its tokens: what the
// commands report their findings against.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lexer.hpp"
#include "report/diagnostic.hpp"
#include "report/expected.hpp"
#include "use.hpp"
#include "uses/finder.hpp"

namespace corvane::cli {

struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
};

class Source {
public:
    // Lexes `bytes` (copied into the arena) in the edition given, or gives
    // the diagnostic that says why they are not Rust source.
    static Expected<Source, Diagnostic> lex(host::Arena& arena, std::string name, std::string_view bytes,
                                            host::Edition edition);
    // As `lex`, without the copy: the bytes outlive the arena's contents and
    // stay as they are. Groups whose tokens hold none of `fold_unless` are
    // folded (host::LexOptions).
    static Expected<Source, Diagnostic> lex_in_place(host::Arena& arena, std::string name, std::string_view bytes,
                                                     host::Edition edition, std::vector<std::string> fold_unless = {});
    // The text of a file known to hold no use, with no tokens: what the
    // commands write back of it, as in place as `lex_in_place`.
    static Source unlexed(host::Arena& arena, std::string name, std::string_view bytes);
    // Why bytes that do not lex are not Rust source, as `lex` says it.
    static Diagnostic failure(const std::string& name, std::string_view bytes, const host::LexError& error);

    const std::string& name() const { return name_; }
    std::string_view text() const { return text_; }
    const std::vector<host::NodeId>& top() const { return top_; }

    // The source text a token covers; nothing for tokens made by the core.
    std::optional<Range> range(host::NodeId node) const;
    std::optional<Range> range_of_span(cv_span span) const;
    // From the first to the last token that has a place in this file.
    std::optional<Range> range(std::span<const host::NodeId> nodes) const;

    Place place(Range r) const { return Place{name_, text_, r.begin, r.end, lines_}; }
    // Line and column of a byte offset in the text.
    LineColumn line_column(std::size_t offset) const { return cli::line_column(place(Range{offset, offset}), offset); }

    // Where a use stands: its attribute from `#` to `]`, or its macro call
    // from the path to the closing delimiter. This is the place of the call
    // site in the core's errors.
    Range use_range(const uses::Use& use, std::span<const host::NodeId> sequence) const;

    // The core's error, placed as rustc places it: on the tokens it names, or
    // on the whole call when it names the call site, with a note naming
    // `origin` (the macro, say) if there is one.
    Diagnostic error(const Error& error, Range call_site, std::string origin) const;
    // The core's error about a use.
    Diagnostic error(const uses::Use& use, std::span<const host::NodeId> sequence, const Error& error) const;
    // An error of the command line's own (or one rustc would give) at `where`.
    Diagnostic diagnostic(std::string message, Range where, std::string label = {}) const;

private:
    Source(host::Arena& arena, std::string name, std::uint32_t source, std::vector<host::NodeId> top);
    static Expected<Source, Diagnostic> lex(host::Arena& arena, std::string name, std::string_view bytes,
                                            const host::LexOptions& options);

    host::Arena* arena_;
    std::string name_;
    std::uint32_t source_ = 0;
    std::string_view text_;
    std::vector<host::NodeId> top_;
    // Shared with the places it gives.
    std::shared_ptr<const host::LineIndex> lines_;
};

} // namespace corvane::cli
