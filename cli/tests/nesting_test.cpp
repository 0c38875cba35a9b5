// Every command on a file nested as deep as the lexer allows: each walks
// the trees with a stack of its own, none with the machine's per level.
#include "cli_testing.hpp"
#include "lexer.hpp"

namespace corvane::cli::testing {
namespace {

TEST(Nesting, EveryCommandTakesTheDeepestFileTheLexerReads) {
    const std::size_t depth = host::kMaxNesting - 2;
    auto nested = [&](const std::string& inside) {
        return "pub const C: bool = " + std::string(depth, '(') + inside + std::string(depth, ')') + ";\n";
    };
    std::filesystem::path file = scratch("nesting") / "deep.rs";
    write_file(file, "#[corvane::before(1.50)]\npub fn old() {}\n" + nested("corvane::cfg!(since(1.70))"));
    const std::string path = file.string();

    Outcome r = run({"expand", path, "--rustc", "1.70"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == nested("true")) << r.out.substr(0, 200);

    r = run({"check", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.ends_with("corvane check: 2 uses in 1 file, all well-formed\n")) << r.err;

    r = run({"matrix", path, "--from", "1.60", "--to", "1.80"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("    stable: 1.70-1.80\n"), std::string::npos) << r.out.substr(0, 200);

    r = run({"prune", "--msrv", "1.70", path});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("corvane prune: 2 gates in 1 file to prune; --write prunes them\n"), std::string::npos)
        << r.err;
}

} // namespace
} // namespace corvane::cli::testing
