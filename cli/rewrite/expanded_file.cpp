#include "rewrite/expanded_file.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "printer.hpp"
#include "rewrite/patch.hpp"
#include "text.hpp"
#include "uses/const_target.hpp"
#include "uses/inspect.hpp"
#include "uses/walk.hpp"

namespace corvane::cli {

namespace {

using host::NodeId;
using host::spacing::Piece;

char open_char(std::uint8_t kind) { return kind == CV_GROUP_PAREN ? '(' : kind == CV_GROUP_BRACE ? '{' : '['; }
char close_char(std::uint8_t kind) { return kind == CV_GROUP_PAREN ? ')' : kind == CV_GROUP_BRACE ? '}' : ']'; }

bool horizontal_space(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// Only whitespace and comments: what may stand between two tokens.
bool is_trivia(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (s.substr(i, 2) == "//") {
            std::size_t eol = s.find('\n', i);
            if (eol == std::string_view::npos) return true;
            i = eol + 1;
        } else if (s.substr(i, 2) == "/*") {
            std::size_t depth = 1;
            i += 2;
            while (i < s.size() && depth > 0) {
                if (s.substr(i, 2) == "/*") {
                    ++depth;
                    i += 2;
                } else if (s.substr(i, 2) == "*/") {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
            if (depth > 0) return false;
        } else {
            host::Decoded d = host::decode_utf8(s, i);
            if (d.len == 0 || !host::is_whitespace(d.cp)) return false;
            i += d.len;
        }
    }
    return true;
}

class Renderer {
public:
    Renderer(host::Arena& arena, const Source& source, const Version& version, const uses::Names& prelude)
        : arena_(arena), source_(source), src_(source.text()), version_(version),
          file_names_(uses::imports(arena, source.top(), prelude)), module_names_(prelude), names_(&file_names_),
          folds_as_written_(uses::folds_hold_no_use(arena, file_names_)) {}

    void run() {
        // About the file's size: most of a file is written as it is.
        out_.reserve(src_.size() + src_.size() / 8);
        // The byte order mark, which the lexer steps over, stays.
        if (src_.starts_with("\xEF\xBB\xBF")) {
            out_ += src_.substr(0, 3);
            pos_ = 3;
        }
        Walk<Frame> walk(Frame{source_.top(), false});
        walk.run(
            [this](Frame& f) {
                // On through the sequence until a step leaves a sequence to
                // write first.
                stepped_ = &f;
                while (!next_ && !f.done())
                    step(f);
                stepped_ = nullptr;
                return std::exchange(next_, std::nullopt);
            },
            [this](const Frame& f) { leave(f); });
        // A line comment may end the file.
        open_line_.reset();
        if (std::optional<std::string> tail = gap(src_.size())) out_ += *tail;
    }

    std::string& text() { return out_; }
    std::vector<Diagnostic>& diagnostics() { return diagnostics_; }

private:
    // One sequence of trees being written, on the walk's stack.
    struct Frame {
        Frame(std::vector<NodeId> trees, bool definition) : nodes(std::move(trees)), in_definition(definition) {}

        std::vector<NodeId> nodes;
        bool in_definition = false;
        std::size_t at = 0;
        // The trees before it are written as they are, no use looked for.
        std::size_t plain_until = 0;
        // Inside an item whose `nested` is left as written (what acts first
        // sees it so), and the trees of such an item in this sequence: its
        // gates are the macro's, which the compiler runs after, not misplaced.
        bool nested_left = false;
        std::size_t nested_left_until = 0;
        // What its end writes and restores: a group's closing delimiter
        // (the file's own, or made) and the scope, place and opaqueness
        // around it; or for a use's output, the attribute being expanded
        // before it and the range it replaced.
        enum class End : std::uint8_t { Nothing, Group, Output } end = End::Nothing;
        std::uint8_t group = 0;
        std::optional<Range> close;
        const uses::Names* names = nullptr;
        extent::Holds place = extent::Holds::Items;
        uses::Opaque opaque;
        std::optional<Range> removed;
        std::optional<Range> replaced;
        std::vector<Range> dropped;

        // The sequence as the core reads it, made when first needed.
        std::unique_ptr<places::Sequence> read;

        bool done() const { return at >= nodes.size(); }
        places::Sequence& sequence(const host::Arena& arena) {
            if (!read) read = std::make_unique<places::Sequence>(arena, nodes);
            return *read;
        }
    };
    // Writes what stands at the frame's position.
    void step(Frame& f);
    void leave(const Frame& f);
    // The record of a use in the sequence being written, where it stands.
    uses::Record record(const std::vector<NodeId>& nodes, uses::Use use) const {
        uses::Context context;
        context.opaque = opaque_;
        context.place = place_;
        context.names = names_;
        return uses::Record(arena_, nodes, std::move(use), std::move(context));
    }
    // Reports a use where rustc expands no attribute macro; whether it is one.
    bool report_misplaced(uses::Record& use);
    std::size_t node(const std::vector<NodeId>& nodes, std::size_t at, bool in_definition);
    std::size_t attribute(const uses::Record& use);
    std::size_t call(const uses::Record& use);
    // Whether the output stands for what the compiler makes of the item
    // when a built-in attribute above the use acts on it first; when it
    // does not, reports so (an error where no compiler builds the result).
    bool acts_as_written(const uses::Record& use, const std::vector<NodeId>& output, const uses::NestedItem* inside);
    // Whether the use is expanded: not when it is left as written, as its
    // name is not one of the macros (reported), or its arguments hold a
    // metavariable.
    bool expandable(const uses::Record& use);
    // Has the trees [first, end) of the sequence being written copied as
    // written; gives `first`, where the walk goes on.
    std::size_t as_written(std::size_t first, std::size_t end);
    // The expansion, or for a failure its compile error, with the failure
    // reported as the compiler would.
    Stream output(const Host& host, const uses::Record& use, Result<Stream> r);
    // The use's expansion for the version asked about; `misnamed` has ruled
    // out names that are not of the table.
    Result<Stream> expansion(const Host& host, const uses::Record& use, Stream args, Stream item) const {
        CORVANE_TRY_ASSIGN(corvane::use::Use parsed, corvane::use::parse(host, *use.macro, args));
        return corvane::use::expand(host, std::move(parsed), item, version_);
    }
    // `dropped`: the file's tokens inside the item that the output leaves
    // out, in the order of the file (the nodes and gates `nested` removes).
    void replace(std::vector<NodeId> output, std::optional<Range> replaced, std::optional<Range> removed,
                 std::vector<Range> dropped = {});
    // What stands between the file written up to pos_ and `to` when tokens
    // of the item were left out there: their lines go when they had lines of
    // their own, else they go with the blanks after them.
    std::optional<std::string> gap_over_dropped(std::size_t to) const;
    std::vector<Range> left_out(const std::vector<NodeId>& item, const std::vector<NodeId>& output) const;
    // The first range left out that begins at `at` or after it, and the last
    // one that begins at `at` or before it (they are in order, apart).
    std::vector<Range>::const_iterator dropped_from(std::size_t at) const {
        return std::lower_bound(dropped_.begin(), dropped_.end(), at,
                                [](const Range& d, std::size_t a) { return d.begin < a; });
    }
    const Range* dropped_before(std::size_t at) const {
        auto after = std::upper_bound(dropped_.begin(), dropped_.end(), at,
                                      [](std::size_t a, const Range& d) { return a < d.begin; });
        return after == dropped_.begin() ? nullptr : &*(after - 1);
    }
    void drop(Range replaced);

    std::string leaf_text(const host::Node& n) const;
    bool is_original(NodeId id) const;
    // Whether the file's own token `n` at `r` is written as the file has it
    // from pos_ on, blanks and comments before it included: nothing made,
    // taken out or left open stands before it, and it is where it was.
    bool copied_as_written(const host::Node& n, Range r) const;
    std::optional<std::string> gap(std::size_t to) const;
    void gap_to(std::size_t to) {
        if (std::optional<std::string> g = gap(to)) emit(*g);
        pos_ = std::max(pos_, to);
    }
    void original(Range r, std::string_view text, const Piece& piece);
    void made(std::string_view text, const Piece& piece);
    bool space_between(const Piece& prev, const Piece& next) const;
    // The first line starts after the byte order mark.
    std::size_t line_start(std::size_t at) const {
        std::size_t first = src_.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        std::size_t nl = src_.rfind('\n', at == 0 ? 0 : at - 1);
        return at <= first || nl == std::string_view::npos ? std::min(first, at) : nl + 1;
    }
    // The line break that ends the line holding `at`, as the file writes it
    // there; the file's first one when that line has none.
    std::string_view line_break(std::size_t at) const { return patch::line_break(src_, at); }
    // Writes `text`, first closing a line comment it would otherwise extend.
    void emit(std::string_view text) {
        if (open_line_ && !text.empty()) {
            std::size_t first = text.find_first_not_of(" \t");
            if (first == std::string_view::npos || (text[first] != '\n' && text[first] != '\r')) {
                out_ += *open_line_;
                text.remove_prefix(first == std::string_view::npos ? text.size() : first);
            }
            open_line_.reset();
        }
        out_ += text;
    }
    // Past the newline that ends the line at `at`, when only blanks precede it.
    std::optional<std::size_t> rest_of_line(std::size_t at) const {
        std::size_t nl = src_.find('\n', at);
        std::string_view rest = src_.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
        if (!horizontal_space(rest)) return std::nullopt;
        return nl == std::string_view::npos ? src_.size() : nl + 1;
    }
    // Whether the attribute being expanded is taken out with the lines it
    // stands on.
    bool removes_whole_lines() const {
        return removed_ && removed_->begin == line_start(removed_->begin) &&
               (removed_->end == src_.size() || (removed_->end > 0 && src_[removed_->end - 1] == '\n'));
    }
    // The range widened to whole lines, when nothing else stands on them.
    std::optional<Range> whole_lines(Range r) const {
        std::size_t start = line_start(r.begin);
        if (start < pos_ || !horizontal_space(src_.substr(start, r.begin - start))) return std::nullopt;
        std::optional<std::size_t> end = rest_of_line(r.end);
        if (!end) return std::nullopt;
        return Range{start, *end};
    }

    host::Arena& arena_;
    const Source& source_;
    std::string_view src_;
    Version version_;
    std::string out_;
    std::vector<Diagnostic> diagnostics_;

    std::size_t pos_ = 0;    // the file is written up to here
    bool last_made_ = false; // the last piece written was made by the core
    // The last piece written was made in the place of the file's next token,
    // which follows it on its line.
    bool glued_ = false;
    // The last piece written; text copied as it stands (a comment, the
    // file's start) spaces as a literal does.
    Piece prev_{Piece::Literal};
    std::optional<Range> removed_; // the attribute being expanded, not written
    std::vector<Range> dropped_;   // left out of the output being written, in order
    // After a `///` comment: the line break (and indentation) that must come
    // before anything else is written, or that thing would be in the comment.
    std::optional<std::string> open_line_;
    // The names of the crate in the file's scope, and in the module being written.
    uses::Names file_names_;
    uses::Names module_names_;
    const uses::Names* names_;
    extent::Holds place_ = extent::Holds::Items; // of the sequence being written
    Frame* stepped_ = nullptr;                   // the sequence being written
    // What the step leaves to be written before the rest of its sequence: a
    // group's inside, or a use's output (a step makes one at most).
    std::optional<Frame> next_;
    uses::Opaque opaque_; // why the sequence being written is not code, if it is not
    // The groups the lexer folded hold no use: each is written as the file
    // has it, when it stands as the file has it, without being lexed again.
    bool folds_as_written_;
};

std::string Renderer::leaf_text(const host::Node& n) const {
    switch (n.kind) {
    case CV_IDENT: return (n.raw ? "r#" : "") + std::string(n.text, n.len);
    case CV_PUNCT: return std::string(1, static_cast<char>(n.ch));
    default: return std::string(n.text, n.len);
    }
}

bool Renderer::is_original(NodeId id) const {
    const host::Node& n = arena_.node(id);
    std::optional<Range> r = source_.range(id);
    if (!r || r->begin < pos_ || r->end > src_.size() || r->begin >= r->end) return false;
    if (removed_ && r->begin >= removed_->begin && r->end <= removed_->end) return false;
    if (const Range* d = dropped_before(r->begin); d && r->end <= d->end) return false;
    if (n.kind == CV_GROUP_NONE) return true;
    if (n.kind < CV_GROUP_NONE) return src_[r->begin] == open_char(n.kind) && src_[r->end - 1] == close_char(n.kind);
    if (n.kind == CV_PUNCT && n.ch == '#' && src_[r->begin] == '/') return true; // a doc comment
    return src_.substr(r->begin, r->end - r->begin) == leaf_text(n);
}

bool Renderer::copied_as_written(const host::Node& n, Range r) const {
    if (open_line_ || last_made_ || glued_ || !dropped_.empty() || (removed_ && removed_->end > pos_)) return false;
    if (r.begin < pos_ || r.end > src_.size() || r.begin >= r.end) return false;
    std::string_view written = src_.substr(r.begin, r.end - r.begin);
    if (n.kind == CV_PUNCT) {
        // A doc comment's `#` is written by its own rule.
        if (written.size() != 1 || written[0] != static_cast<char>(n.ch)) return false;
    } else if (n.raw ? !(written.starts_with("r#") && written.substr(2) == std::string_view(n.text, n.len))
                     : written != std::string_view(n.text, n.len)) {
        return false;
    }
    // Mostly a few blanks: looked at byte by byte before the full test.
    std::string_view before = src_.substr(pos_, r.begin - pos_);
    for (char c : before)
        if (!host::is_ascii_class(static_cast<unsigned char>(c), host::kSpace)) return is_trivia(before);
    return true;
}

std::optional<std::string> Renderer::gap_over_dropped(std::size_t to) const {
    std::optional<Range> over;
    for (auto d = dropped_from(pos_); d != dropped_.end() && d->end <= to; ++d)
        over = over ? Range{over->begin, d->end} : *d;
    if (!over) return std::nullopt;
    std::string_view left = src_.substr(pos_, over->begin - pos_), right = src_.substr(over->end, to - over->end);
    if (!is_trivia(left) || !is_trivia(right)) return std::nullopt;
    std::size_t start = line_start(over->begin);
    std::optional<std::size_t> line_end = rest_of_line(over->end);
    if (start >= pos_ && horizontal_space(src_.substr(start, over->begin - start)) && line_end && *line_end <= to)
        return std::string(src_.substr(pos_, start - pos_)) + std::string(src_.substr(*line_end, to - *line_end));
    if (line_end) {
        // The end of a line: the blanks before the tokens go, its break stays.
        std::size_t cut = over->begin;
        while (cut > pos_ && (src_[cut - 1] == ' ' || src_[cut - 1] == '\t'))
            --cut;
        return std::string(src_.substr(pos_, cut - pos_)) + std::string(right);
    }
    std::size_t after = over->end;
    while (after < to && (src_[after] == ' ' || src_[after] == '\t'))
        ++after;
    // The last of a list, before its `)` or `]`: the blank after the comma
    // before it goes too.
    if (after == to && to < src_.size() && (src_[to] == ')' || src_[to] == ']'))
        while (!left.empty() && (left.back() == ' ' || left.back() == '\t'))
            left.remove_suffix(1);
    return std::string(left) + std::string(src_.substr(after, to - after));
}

std::optional<std::string> Renderer::gap(std::size_t to) const {
    if (pos_ > to) return std::nullopt;
    if (!dropped_.empty())
        if (std::optional<std::string> over = gap_over_dropped(to)) return over;
    std::string_view left = src_.substr(pos_, to - pos_), right;
    if (removed_ && removed_->end <= to && removed_->end > pos_) {
        std::size_t cut = std::max(removed_->begin, pos_);
        left = src_.substr(pos_, cut - pos_);
        right = src_.substr(removed_->end, to - removed_->end);
    }
    if (!is_trivia(left) || !is_trivia(right)) return std::nullopt;
    // Whole lines taken out: what stands around them is kept as it is, the
    // indentation of the line after them included.
    if (!right.empty() && !removes_whole_lines() && left.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        // An attribute on lines of its own goes with them: what comes before
        // its first line and after its last is kept byte for byte.
        std::size_t left_break = left.rfind('\n');
        std::size_t right_first = right.find_first_not_of(" \t\r");
        if (left_break != std::string_view::npos && right_first != std::string_view::npos && right[right_first] == '\n')
            return std::string(left.substr(0, left_break + 1)) + std::string(right.substr(right_first + 1));
        // An attribute on the line of what follows it, below another: the
        // line break (and indentation) before it stays, as after a `///`.
        if (left_break != std::string_view::npos && right.find('\n') == std::string_view::npos)
            return std::string(left);
        // Both sides of the attribute's place: its own line break wins.
        return std::string(right);
    }
    return std::string(left) + std::string(right);
}

bool Renderer::space_between(const Piece& prev, const Piece& next) const {
    if (out_.empty() || out_.back() == ' ' || out_.back() == '\n' || out_.back() == '\t' || out_ == "\xEF\xBB\xBF")
        return false;
    return host::spacing::space(prev, next, host::spacing::Layout::Source);
}

void Renderer::original(Range r, std::string_view text, const Piece& piece) {
    std::optional<std::string> g = gap(r.begin);
    // Looked for only when it may matter: a line's start is far on a long one.
    std::optional<std::size_t> start;
    if (g && g->empty() && last_made_ && !glued_ && !out_.empty() && out_.back() != '\n') start = line_start(r.begin);
    glued_ = false;
    if (start && horizontal_space(src_.substr(*start, r.begin - *start))) {
        // Made tokens put where a line of the file began (the prefix before
        // an item's other attributes) keep that line's start for the token.
        emit(line_break(*start == 0 ? 0 : *start - 1));
        out_ += src_.substr(*start, r.begin - *start);
    } else if (g && !(g->empty() && last_made_)) {
        emit(*g);
    } else if (open_line_) {
        // The token goes on a line of its own, indented as in the file when
        // it began a line there.
        std::size_t begins = line_start(r.begin);
        if (horizontal_space(src_.substr(begins, r.begin - begins)))
            open_line_ = std::string(line_break(r.begin)) + std::string(src_.substr(begins, r.begin - begins));
        emit(text);
        pos_ = r.end;
        last_made_ = false;
        prev_ = piece;
        return;
    } else if (space_between(prev_, piece)) {
        out_ += ' ';
    }
    emit(text);
    pos_ = r.end;
    last_made_ = false;
    prev_ = piece;
}

void Renderer::made(std::string_view text, const Piece& piece) {
    // Made in the place of tokens left out (the attributes `attr` gives a
    // node where its gate stood): written where the first of them began.
    if (auto d = dropped_from(pos_); d != dropped_.end() && is_trivia(src_.substr(pos_, d->begin - pos_)))
        gap_to(d->begin);
    if (!open_line_ && space_between(prev_, piece)) out_ += ' ';
    emit(text);
    last_made_ = true;
    prev_ = piece;
}

void Renderer::step(Frame& f) {
    const std::vector<NodeId>& nodes = f.nodes;
    const bool in_definition = f.in_definition;
    const std::size_t i = f.at;
    {
        if (i < f.plain_until) {
            f.at = node(nodes, i, in_definition);
            return;
        }
        if (!in_definition && uses::is_outer_attribute(arena_, nodes, i)) {
            std::size_t chain_end = uses::attributes_end(arena_, nodes, i);
            std::optional<uses::Use> found;
            for (std::size_t k = i; k < chain_end && !found; k += 2)
                found = uses::use_at(arena_, nodes, k, *names_);
            if (found && f.nested_left) {
                f.plain_until = chain_end;
                return;
            }
            if (found) {
                uses::Record use = record(nodes, std::move(*found));
                if (report_misplaced(use))
                    // rustc refuses the use there: it is left as written.
                    f.plain_until = chain_end;
                else
                    f.at = attribute(use);
                return;
            }
            // Whether `cfg_attr` makes a use is the compiler's to decide; a
            // malformed one is reported all the same. Under a `nested` it
            // makes, the gates are that macro's where the predicate holds,
            // as `check` takes them: not misplaced, and left as written
            // with it.
            for (std::size_t k = i; k < chain_end; k += 2)
                for (uses::Use& in_list : uses::cfg_attr_uses(arena_, nodes, k, *names_)) {
                    uses::Record conditional = record(nodes, std::move(in_list));
                    bool nested = conditional.is_nested();
                    if (nested) f.nested_left_until = std::max(f.nested_left_until, conditional.item().end);
                    Inspection found = inspect(arena_, source_, conditional, &version_);
                    if (!found.errors.empty()) {
                        for (Diagnostic& d : found.errors)
                            diagnostics_.push_back(std::move(d));
                        continue;
                    }
                    Diagnostic d = source_.diagnostic("left as written: `" + conditional.path +
                                                          "` in `cfg_attr`, whose predicate the compiler decides" +
                                                          (nested ? ", and the gates inside its item with it" : ""),
                                                      source_.use_range(conditional, nodes));
                    d.level = "note";
                    diagnostics_.push_back(std::move(d));
                }
            f.plain_until = chain_end;
            return;
        }
        if (std::optional<uses::Use> found = uses::use_at(arena_, nodes, i, *names_)) {
            uses::Record use = record(nodes, std::move(*found));
            if (!in_definition && use.inner) {
                report_misplaced(use);
            } else if (!in_definition) {
                f.at = call(use);
                return;
            }
            Diagnostic d =
                source_.diagnostic("left as written: `" + use.path +
                                       (!opaque_ ? "` in a macro definition is expanded where the macro is called"
                                                 : "`: " + opaque_.reason()),
                                   source_.use_range(use, nodes));
            d.level = "note";
            diagnostics_.push_back(std::move(d));
        }
        f.at = node(nodes, i, in_definition);
    }
}

void Renderer::leave(const Frame& f) {
    switch (f.end) {
    case Frame::End::Nothing: return;
    case Frame::End::Group: {
        Piece close = host::spacing::close(f.group);
        std::string c(1, close_char(f.group));
        if (f.close)
            original(*f.close, c, close);
        else
            made(c, close);
        names_ = f.names;
        place_ = f.place;
        opaque_ = f.opaque;
        return;
    }
    case Frame::End::Output:
        removed_ = f.removed;
        dropped_ = f.dropped;
        if (f.replaced) pos_ = std::max(pos_, f.replaced->end);
        return;
    }
}

bool Renderer::report_misplaced(uses::Record& use) {
    const places::Sequence& sequence = stepped_->sequence(arena_);
    use.context.position = uses::position(sequence, use, place_);
    use.context.read = &sequence;
    std::optional<Misplaced> wrong = misplaced(source_, use, &version_);
    if (!wrong) return false;
    for (Diagnostic& d : wrong->errors)
        diagnostics_.push_back(std::move(d));
    // The macro still runs behind the feature gate, and reports what it finds.
    if (wrong->expanded)
        for (Diagnostic& d : inspect(arena_, source_, use).errors)
            diagnostics_.push_back(std::move(d));
    return true;
}

std::size_t Renderer::node(const std::vector<NodeId>& nodes, std::size_t at, bool in_definition) {
    NodeId id = nodes[at];
    const host::Node& n = arena_.node(id);
    std::optional<Range> r = source_.range(id);
    // Most of a file: its own tokens, copied with what precedes them.
    if (n.kind > CV_GROUP_NONE && r && copied_as_written(n, *r)) {
        out_.append(src_.data() + pos_, r->end - pos_);
        pos_ = r->end;
        prev_ = host::spacing::leaf(n, prev_, host::spacing::Layout::Source);
        return at + 1;
    }
    bool original_node = is_original(id);

    // What the file has from here to the group's end is what writing it token
    // by token would give: nothing made, taken out or left open before it.
    if (folds_as_written_ && original_node && arena_.folded(id) && !open_line_ && !glued_ && !last_made_ &&
        (!removed_ || removed_->end <= pos_))
        if (std::optional<std::string> g = gap(r->begin)) {
            emit(*g);
            out_ += src_.substr(r->begin, r->end - r->begin);
            pos_ = r->end;
            prev_ = host::spacing::close(n.kind);
            return at + 1;
        }
    if (n.kind < CV_GROUP_NONE) {
        Piece open = host::spacing::open(n.kind);
        std::string o(1, open_char(n.kind));
        Frame inside{uses::children(arena_, id), false};
        inside.nested_left = stepped_ && (stepped_->nested_left || at < stepped_->nested_left_until);
        inside.end = Frame::End::Group;
        inside.group = n.kind;
        inside.names = names_;
        inside.place = place_;
        inside.opaque = opaque_;
        if (!opaque_) opaque_ = uses::opaque_at(arena_, nodes, at, in_definition);
        // Tokens that are not code are left as a macro definition's are.
        inside.in_definition = in_definition || bool(opaque_) || uses::is_macro_definition(arena_, nodes, at);
        if (uses::is_module_body(arena_, nodes, at)) names_ = &module_names_;
        place_ = extent::may_hold_nodes(inside.place) ? places::inside(stepped_->sequence(arena_), at, inside.place)
                                                      : extent::Holds::Other;
        if (original_node) {
            original({r->begin, r->begin + 1}, o, open);
            inside.close = Range{r->end - 1, r->end};
        } else {
            made(o, open);
        }
        next_ = std::move(inside);
        return at + 1;
    }
    if (n.kind == CV_GROUP_NONE) {
        next_.emplace(uses::children(arena_, id), in_definition);
        return at + 1;
    }
    if (original_node && n.kind == CV_PUNCT && n.ch == '#' && src_[r->begin] == '/') {
        // A doc comment: its `#`, `!` and bracket group all carry the
        // comment's span, and the comment is written as it was.
        original(*r, src_.substr(r->begin, r->end - r->begin), Piece{Piece::Literal});
        if (src_.substr(r->begin, 2) == "//") {
            std::size_t start = line_start(r->begin);
            std::string_view indent = src_.substr(start, r->begin - start);
            open_line_ = std::string(line_break(r->end)) + std::string(horizontal_space(indent) ? indent : "");
        }
        std::size_t next = at + 1;
        while (next < nodes.size() && arena_.node(nodes[next]).span == n.span)
            ++next;
        return next;
    }
    Piece piece = host::spacing::leaf(n, prev_, host::spacing::Layout::Source);
    std::string text = leaf_text(n);
    if (original_node) {
        original(*r, text, piece);
        return at + 1;
    }
    // A made token right before one of the file's own (the inserted
    // `const`) takes the layout that the file's token had.
    if (at + 1 < nodes.size() && is_original(nodes[at + 1]))
        if (std::optional<Range> next = source_.range(nodes[at + 1]))
            if (std::optional<std::string> g = gap(next->begin); g && !g->empty()) {
                emit(*g);
                pos_ = next->begin;
                glued_ = true;
            }
    made(text, piece);
    return at + 1;
}

std::vector<Range> Renderer::left_out(const std::vector<NodeId>& item, const std::vector<NodeId>& output) const {
    // What the output holds: the trees passed on as they came, and the
    // places of the groups built again on the way to a gate.
    std::set<NodeId> kept;
    std::set<cv_span> rebuilt;
    std::vector<NodeId> pending = output;
    while (!pending.empty()) {
        NodeId id = pending.back();
        pending.pop_back();
        kept.insert(id);
        const host::Node& n = arena_.node(id);
        if (n.kind > CV_GROUP_NONE) continue;
        if (!is_original(id)) continue;
        rebuilt.insert(n.span);
        for (NodeId c : uses::children(arena_, id))
            pending.push_back(c);
    }
    std::vector<Range> out;
    // Depth first, in the order of the file.
    std::vector<NodeId> walk(item.rbegin(), item.rend());
    while (!walk.empty()) {
        NodeId id = walk.back();
        walk.pop_back();
        if (kept.count(id)) continue;
        const host::Node& n = arena_.node(id);
        if (n.kind <= CV_GROUP_NONE && rebuilt.count(n.span)) {
            std::vector<NodeId> inside = uses::children(arena_, id);
            walk.insert(walk.end(), inside.rbegin(), inside.rend());
            continue;
        }
        if (std::optional<Range> r = source_.range(id)) out.push_back(*r);
    }
    return out;
}

std::size_t Renderer::as_written(std::size_t first, std::size_t end) {
    stepped_->plain_until = end;
    return first;
}

Stream Renderer::output(const Host& host, const uses::Record& use, Result<Stream> r) {
    if (r.ok()) return r.value();
    diagnostics_.push_back(source_.error(use, use.sequence, r.error()));
    return std::move(r).error().into_compile_error(host);
}

bool Renderer::expandable(const uses::Record& use) {
    if (std::optional<Diagnostic> d = misnamed(source_, use, &version_)) {
        diagnostics_.push_back(std::move(*d));
        return false;
    }
    return !uses::has_metavariable(arena_, use.arguments());
}

std::size_t Renderer::attribute(const uses::Record& use) {
    std::span<const NodeId> nodes = use.sequence;
    const uses::Item& item = use.item();
    // Left as written, as the compiler would leave nothing to expand: the
    // item and its other attributes too.
    if (!expandable(use)) return as_written(item.first, item.end);
    if (use.key_value)
        diagnostics_.push_back(
            source_.diagnostic("key-value macro attributes are not supported", source_.use_range(use, nodes)));

    Host host(*arena_.table());
    Stream in{arena_.stream_from(use.arguments())};
    Stream on{arena_.stream_from(item.nodes)};
    Result<Stream> r = expansion(host, use, in, on);
    bool expanded = r.ok();
    // A `const` the compiler refuses where the use puts it: the output is
    // what the compiler makes, and fails on. Only `attr` adds one.
    if (r.ok() && !opaque_ && use.is(CV_MACRO_ATTR))
        if (std::optional<Expr> selector = inspect(arena_, source_, use, &version_).selector)
            for (Diagnostic& d : refused_const(arena_, source_, use, *selector, &version_))
                diagnostics_.push_back(std::move(d));
    Stream out = output(host, use, std::move(r));
    std::span<const NodeId> whole(nodes.data() + item.first, item.end - item.first);
    std::vector<NodeId> output = uses::top_level(arena_, out.handle);
    // The gates `nested` refuses are its compile errors, reported as the
    // compiler reports them, wherever the item is written.
    std::unique_ptr<uses::NestedItem> inside;
    if (use.is_nested() && expanded) {
        inside = uses::nested_item(arena_, use);
        for (std::size_t k = 0; k < inside->gates.gates.size(); ++k) {
            const nested::Gate& g = inside->gates.gates[k];
            if (uses::NestedItem::decided_here(g) && !g.use.ok())
                diagnostics_.push_back(source_.error(g.use.error(), source_.use_range(use, nodes), {}));
        }
    }
    if (!acts_as_written(use, output, inside.get())) {
        if (use.is_nested()) stepped_->nested_left_until = item.end;
        return as_written(item.first, item.end);
    }
    std::optional<Range> replaced = source_.range(whole);
    if (output.empty()) {
        if (replaced) drop(*replaced);
    } else {
        std::vector<Range> dropped;
        if (use.is(CV_MACRO_NESTED)) dropped = left_out(item.nodes, output);
        replace(output, replaced, source_.use_range(use, nodes), std::move(dropped));
    }
    return item.end;
}

bool Renderer::acts_as_written(const uses::Record& use, const std::vector<NodeId>& output,
                               const uses::NestedItem* inside) {
    const std::vector<ActingFirst>& first = use.acting_first();
    if (first.empty()) return true;
    const uses::Item& item = use.item();
    std::span<const NodeId> nodes = use.sequence;
    // The item passed through, with or without the prefix the core makes:
    // what acts first sees it as the use leaves it.
    std::size_t prefix = output.size() >= item.nodes.size() ? output.size() - item.nodes.size() : 3;
    bool passed = prefix <= 2 && std::equal(item.nodes.begin(), item.nodes.end(), output.begin() + prefix);
    for (std::size_t k = 0; passed && k < prefix; ++k)
        passed = !source_.range(output[k]);
    if (passed) return true;
    std::optional<Range> above = source_.range(std::span<const NodeId>(nodes.data() + first[0].at, 2));
    Range where = above ? Range{above->begin, source_.use_range(use, nodes).end} : source_.use_range(use, nodes);
    std::string name(first[0].name);
    // Under `nested`, the derived impls name each field and variant a gate
    // inside removes for this compiler.
    bool removes_nodes = false;
    if (inside) {
        for (std::size_t k = 0; k < inside->gates.gates.size() && !removes_nodes; ++k) {
            const nested::Gate& g = inside->gates.gates[k];
            removes_nodes = uses::NestedItem::decided_here(g) && g.use.ok() && !g.use.value().addition &&
                            !g.use.value().holds(version_);
        }
    }
    for (const ActingFirst& a : first)
        if (removes_nodes && !a.harness) {
            Diagnostic d =
                source_.diagnostic("the impls `#[derive]` makes name what `" + use.path + "` removes from the item",
                                   where, "derived before the gates inside are decided");
            d.notes.push_back(
                "rustc reports the fields or variants that cannot be found, wherever a gate inside does not hold");
            d.helps.push_back("put the corvane attribute first");
            diagnostics_.push_back(std::move(d));
            return false;
        } else if (output.empty() && !a.harness) {
            // The derived impls stay where the item goes: no compiler builds that.
            Diagnostic d = source_.diagnostic("the impls `#[derive]` makes outlive the item `" + use.path + "` removes",
                                              where, "derived before the item is removed");
            d.notes.push_back("rustc reports that the item cannot be found, wherever the selector does not hold");
            d.helps.push_back("put the corvane attribute first");
            diagnostics_.push_back(std::move(d));
            return false;
        }
    Diagnostic d = source_.diagnostic("left as written: `#[" + name + "]` above `" + use.path +
                                          "` acts on the item first, as written, not as the use makes it",
                                      where);
    d.level = "note";
    diagnostics_.push_back(std::move(d));
    return false;
}

std::size_t Renderer::call(const uses::Record& use) {
    if (!expandable(use)) return as_written(use.first, use.last);
    Host host(*arena_.table());
    Result<Stream> r = expansion(host, use, {arena_.stream_from(use.arguments())}, {});
    Stream out = output(host, use, std::move(r));
    Range whole = source_.use_range(use, use.sequence);
    replace(uses::top_level(arena_, out.handle), whole, whole);
    return use.last;
}

void Renderer::replace(std::vector<NodeId> output, std::optional<Range> replaced, std::optional<Range> removed,
                       std::vector<Range> dropped) {
    std::optional<Range> saved = removed_;
    std::vector<Range> saved_dropped = std::exchange(dropped_, std::move(dropped));
    removed_ = removed;
    // When the output begins with the file's own tokens (an item passed
    // through unchanged), the attribute's lines go with the attribute.
    if (removed && !output.empty() && is_original(output.front()))
        if (std::optional<Range> lines = whole_lines(*removed)) removed_ = lines;
    if (replaced) gap_to(std::min(replaced->begin, removed_ ? removed_->begin : replaced->begin));
    // The file's own first token after the gap takes its place as written.
    last_made_ = output.empty() || !is_original(output.front());
    Frame written{std::move(output), false};
    written.end = Frame::End::Output;
    written.removed = saved;
    written.dropped = std::move(saved_dropped);
    written.replaced = replaced;
    next_ = std::move(written);
}

void Renderer::drop(Range replaced) {
    if (std::optional<Range> lines = whole_lines(replaced)) {
        gap_to(lines->begin);
        pos_ = lines->end;
        // Between two blank lines one is enough, and none is needed right
        // after the opening of a block.
        std::size_t last = out_.find_last_not_of(" \t\r\n");
        bool blank_before =
            out_.ends_with("\n\n") || out_.ends_with("\n\r\n") ||
            (last != std::string::npos && (out_[last] == '{' || out_[last] == '(' || out_[last] == '['));
        if (blank_before)
            if (std::optional<std::size_t> next = rest_of_line(pos_); next && *next < src_.size()) pos_ = *next;
        // The last item of a block or of the file takes the blank line
        // above it along.
        std::size_t next = src_.find_first_not_of(" \t\r\n", pos_);
        if (next == std::string_view::npos || src_[next] == '}') {
            std::size_t above = out_.size() >= 2 ? out_.rfind('\n', out_.size() - 2) : std::string::npos;
            if (out_.ends_with('\n') && above != std::string::npos &&
                out_.find_first_not_of(" \t\r", above + 1) == out_.size() - 1)
                out_.resize(above + 1);
        }
        return;
    }
    gap_to(replaced.begin);
    pos_ = replaced.end;
}

} // namespace

Expansion expand_source(host::Arena& arena, const Source& source, const Version& version, const uses::Names& prelude) {
    Renderer renderer(arena, source, version, prelude);
    Expansion out;
    renderer.run();
    out.text = std::move(renderer.text());
    out.diagnostics = std::move(renderer.diagnostics());
    return out;
}

} // namespace corvane::cli
