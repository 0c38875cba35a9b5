// The command's wings as ARCHITECTURE.md lists them, against its folders:
// each folder of sources has its line, and a source includes from its own
// wing and the ones listed below it, never from one above.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli_testing.hpp"

namespace corvane::cli::testing {
namespace {

namespace fs = std::filesystem;

// The wings from the top down: the `name/` opening each indented line
// under the heading, up to the next heading.
std::vector<std::string> listed_wings() {
    std::string text = read_file(here().parent_path().parent_path() / "ARCHITECTURE.md");
    std::vector<std::string> wings;
    std::size_t at = text.find("\n## The command's wings\n");
    if (at == std::string::npos) return wings;
    std::size_t end = text.find("\n## ", at + 1);
    static const std::regex line(R"(\n    ([a-z_]+)/ )");
    std::string section = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    for (std::sregex_iterator m(section.begin(), section.end(), line), none; m != none; ++m)
        wings.push_back((*m)[1]);
    return wings;
}

bool is_source(const fs::path& p) { return p.extension() == ".cpp" || p.extension() == ".hpp"; }

TEST(Layout, EveryWingHasItsLineAndIncludesOnlyDownwards) {
    const std::vector<std::string> wings = listed_wings();
    ASSERT_FALSE(wings.empty()) << "no wings under ## The command's wings in ARCHITECTURE.md";
    const fs::path cli = here().parent_path();
    // The links to the repository's folders and the tests are no wings.
    const std::vector<std::string> others{"tests", "src", "target"};
    std::vector<std::string> found;
    for (const fs::directory_entry& e : fs::directory_iterator(cli)) {
        std::string name = e.path().filename().string();
        if (e.is_symlink() || !e.is_directory() || name.starts_with('.') ||
            std::find(others.begin(), others.end(), name) != others.end())
            continue;
        bool sources = false;
        for (const fs::directory_entry& f : fs::directory_iterator(e.path()))
            sources = sources || is_source(f.path());
        if (sources) found.push_back(name);
    }
    std::vector<std::string> sorted = wings;
    std::sort(sorted.begin(), sorted.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(sorted, found) << "the folders of cli/ and the wings ARCHITECTURE.md lists";

    static const std::regex include(R"re(#include "([a-z_]+)/)re");
    for (std::size_t w = 0; w < wings.size(); ++w) {
        if (!fs::is_directory(cli / wings[w])) continue;
        for (const fs::directory_entry& f : fs::directory_iterator(cli / wings[w])) {
            if (!is_source(f.path())) continue;
            std::string text = read_file(f.path());
            for (std::sregex_iterator m(text.begin(), text.end(), include), none; m != none; ++m) {
                auto to = std::find(wings.begin(), wings.end(), (*m)[1].str());
                if (to != wings.end() && std::size_t(to - wings.begin()) < w)
                    ADD_FAILURE() << wings[w] << "/" << f.path().filename().string() << " includes from " << *to
                                  << "/, a wing above its own";
            }
        }
    }
}

} // namespace
} // namespace corvane::cli::testing
