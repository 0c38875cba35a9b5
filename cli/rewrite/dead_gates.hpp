// Dead gates, the version gates that a minimum Rust version settles, and
// those it simplifies: the one place that says what `check --msrv` reports
// about a use and what `prune` writes in its stead.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/settling.hpp"
#include "report/diagnostic.hpp"
#include "rewrite/patch.hpp"
#include "uses/finder.hpp"
#include "uses/source.hpp"

namespace corvane::cli::dead {

using patch::Edit;

struct Gate {
    settling::Verdict verdict = settling::Verdict::Depends;
    std::optional<std::string> simpler; // for Depends: the equivalent selector, as text
    std::string message;
    std::string help; // what to write instead, said in words
    Range where;      // the use
    // What `prune` writes; empty, with the reason in `left_alone` (and no
    // help unless writing it by hand is sound), when it leaves the use as
    // written.
    std::vector<Edit> edits;
    std::string left_alone;
};

// The gate a well-formed use with `selector` is under `minimum`; nothing
// when the use still decides something and says it as simply as it can.
// A rewrite that could change what the crate does is declined: where the
// use's tokens are not code, where an attribute acting first would see the
// item otherwise, where a macro's call fills in the item.
std::optional<Gate> find(host::Arena& arena, const Source& source, const uses::Record& use, const Expr& selector,
                         Release minimum);

// As `check` reports it: a warning, or an error under --deny-dead; a note,
// never counted against the file, for a gate that prune leaves as written.
Diagnostic diagnostic(const Source& source, const Gate& gate, bool deny);

// The classification as a JSON value: `{"verdict":"always","simpler":null}`,
// the verdict one of "always", "never", "depends".
std::string json_result(const Gate& gate);

} // namespace corvane::cli::dead
