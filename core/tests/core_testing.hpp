// Drives the core through the in-process host: tokens are written as Rust
// source (with « » for invisible groups) and errors are read back as the
// source text their span range covers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "error.hpp"
#include "host.hpp"
#include "iter.hpp"
#include "lexer.hpp"
#include "printer.hpp"

namespace corvane::testing {

class CoreTest : public ::testing::Test {
public:
    host::Arena arena;
    Host host{*arena.table()};

    Stream lex(std::string_view source) {
        host::LexOptions options;
        options.invisible_groups = true;
        host::Lexed lexed = host::lex(arena, source, options);
        if (!lexed.ok()) ADD_FAILURE() << "cannot lex `" << source << "`: " << lexed.error->message;
        return {lexed.stream};
    }

    IterImpl cursor(std::string_view source) { return iter::new_(host, lex(source)); }

    // The source text a span range covers, or "<call site>".
    std::string place(Span begin, Span end) {
        if (arena.is_call_site(begin.handle) && arena.is_call_site(end.handle)) return "<call site>";
        if (auto text = arena.text_of(begin.handle, end.handle)) return std::string(*text);
        return "<no place>";
    }
    std::string place(Span span) { return place(span, span); }
    std::string place(const Error& e) { return place(e.begin, e.end); }

    // "message @ place", the way a failure is compared in these tests.
    std::string failure(const Error& e) { return e.message + " @ " + place(e); }

    std::string print(Stream s) {
        host::PrintOptions options;
        options.compact = true;
        options.show_invisible = true;
        return host::print(arena, s.handle, options);
    }

    // The output of an entry: its tokens printed, or "error: message @ place"
    // when it is exactly one compile error, `core::compile_error! { "message" }`.
    std::string shown(cv_stream out) {
        if (out == 0) return "internal error: " + std::string(arena.internal_error().value_or(arena.failure()));
        std::vector<cv_tree> trees = arena.trees(out);
        if (trees.size() == 6 && arena.kind(trees[3]) == CV_IDENT && arena.text(trees[3]) == "compile_error") {
            struct Expected {
                cv_kind kind;
                std::string_view text;
                cv_spacing spacing;
            } const path[] = {{CV_IDENT, "core", CV_ALONE},
                              {CV_PUNCT, ":", CV_JOINT},
                              {CV_PUNCT, ":", CV_ALONE},
                              {CV_IDENT, "compile_error", CV_ALONE},
                              {CV_PUNCT, "!", CV_ALONE}};
            for (std::size_t i = 0; i < std::size(path); ++i) {
                EXPECT_EQ(arena.kind(trees[i]), path[i].kind) << i;
                EXPECT_EQ(arena.text(trees[i]), path[i].text) << i;
                if (path[i].kind == CV_PUNCT) {
                    EXPECT_EQ(arena.spacing(trees[i]), path[i].spacing) << i;
                }
                EXPECT_EQ(arena.span(trees[i]), arena.span(trees[0])) << i;
            }
            EXPECT_EQ(arena.kind(trees[5]), CV_GROUP_BRACE);
            std::vector<cv_tree> inner = arena.trees(arena.inner(trees[5]));
            EXPECT_EQ(inner.size(), 1u);
            if (inner.size() != 1) return "malformed compile error";
            EXPECT_EQ(arena.span(inner[0]), arena.span(trees[5]));
            std::string message = arena.string_value(inner[0]).value_or("<not a string>");
            return "error: " + message + " @ " + place({arena.span(trees[0])}, {arena.span(trees[5])});
        }
        return print({out});
    }
};

} // namespace corvane::testing
