// The core on its own, over the in-process host: what a selector costs to
// parse and evaluate, and what a whole macro entry costs, without rustc.
//
// Every iteration starts from a cleared arena and lexes its input again,
// because the cursor consumes the stream it reads. `BM_Lex` measures that
// lexing alone, so parse+evaluate is the difference between the two.
#include <benchmark/benchmark.h>

#include <string_view>

#include "abi.h"
#include "arena.hpp"
#include "expr.hpp"
#include "host.hpp"
#include "iter.hpp"
#include "lexer.hpp"
#include "macros.hpp"
#include "token.hpp"
#include "version.hpp"

namespace {

using corvane::host::Arena;

cv_stream lex_or_fail(benchmark::State& state, Arena& arena, std::string_view source) {
    corvane::host::Lexed lexed = corvane::host::lex(arena, source);
    if (!lexed.ok()) state.SkipWithError("the benchmark input does not lex");
    return lexed.stream;
}

void BM_Lex(benchmark::State& state, std::string_view source) {
    Arena arena;
    for (auto _ : state) {
        arena.clear();
        benchmark::DoNotOptimize(lex_or_fail(state, arena, source));
    }
}

// The core's own steps 1 to 3: cursor, parse, end of input, evaluation.
void BM_ParseEval(benchmark::State& state, std::string_view source) {
    Arena arena;
    for (auto _ : state) {
        arena.clear();
        corvane::Host host(*arena.table());
        corvane::IterImpl cursor = corvane::iter::new_(host, {lex_or_fail(state, arena, source)});
        corvane::Result<corvane::Expr> expr = corvane::expr::parse(cursor);
        if (!expr.ok() || !corvane::token::parse_end(cursor).ok()) {
            state.SkipWithError("the benchmark selector does not parse");
            break;
        }
        benchmark::DoNotOptimize(expr.value().eval(corvane::COMPILER_VERSION));
    }
}

// The whole `cfg!` entry through the C table: parse, evaluate and make the
// `true` or `false` token, as rustc would call it.
void BM_CfgEntry(benchmark::State& state, std::string_view source) {
    Arena arena;
    for (auto _ : state) {
        arena.clear();
        cv_stream input = lex_or_fail(state, arena, source);
        benchmark::DoNotOptimize(corvane_expand(arena.table(), CV_MACRO_CFG, input, 0));
    }
}

// The entry for attributes on a small item, the forms of the rustc benchmarks. The
// item is lexed with the arguments; lexing both alone is `BM_LexAttribute`.
struct AttributeUse {
    cv_macro macro;
    std::string_view args;
    std::string_view item;
};

void BM_LexAttribute(benchmark::State& state, AttributeUse use) {
    Arena arena;
    for (auto _ : state) {
        arena.clear();
        benchmark::DoNotOptimize(lex_or_fail(state, arena, use.args));
        benchmark::DoNotOptimize(lex_or_fail(state, arena, use.item));
    }
}

void BM_AttributeEntry(benchmark::State& state, AttributeUse use) {
    Arena arena;
    for (auto _ : state) {
        arena.clear();
        cv_stream args = lex_or_fail(state, arena, use.args);
        cv_stream item = lex_or_fail(state, arena, use.item);
        cv_stream out = corvane_expand(arena.table(), use.macro, args, item);
        if (out == 0) {
            state.SkipWithError("the entry failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
}

} // namespace

// Each selector as users write it, from the bare keyword to a nested list;
// the benchmark's name is the selector.
#define CV_SELECTOR(selector)                                                                                          \
    BENCHMARK_CAPTURE(BM_Lex, selector, #selector);                                                                    \
    BENCHMARK_CAPTURE(BM_ParseEval, selector, #selector);                                                              \
    BENCHMARK_CAPTURE(BM_CfgEntry, selector, #selector)

// The selectors are stringized as written, so clang-format keeps off them.
// clang-format off
CV_SELECTOR(stable);
CV_SELECTOR(since(1.34));
CV_SELECTOR(before(1.70.1));
CV_SELECTOR(nightly(2025-01-01));
CV_SELECTOR(since(2025-01-01));
CV_SELECTOR(not(nightly));
CV_SELECTOR(any(stable, beta));
CV_SELECTOR(all(since(1.31), before(1.34)));
CV_SELECTOR(any(all(stable, since(1.60)), all(nightly, since(2024-06-01)), not(any(beta, stable(1.63)))));
// clang-format on

// The attribute forms of the rustc benchmarks, on a small item.
#define CV_ATTRIBUTE(entry, ...)                                                                                       \
    BENCHMARK_CAPTURE(BM_LexAttribute, entry(__VA_ARGS__),                                                             \
                      AttributeUse{*corvane::macros::find(#entry), #__VA_ARGS__, "pub fn f() {}"});                    \
    BENCHMARK_CAPTURE(BM_AttributeEntry, entry(__VA_ARGS__),                                                           \
                      AttributeUse{*corvane::macros::find(#entry), #__VA_ARGS__, "pub fn f() {}"})

CV_ATTRIBUTE(since, 1.34);
CV_ATTRIBUTE(any, stable, beta);
CV_ATTRIBUTE(attr, since(1.34), inline);
CV_ATTRIBUTE(attr, since(1.34), const);
