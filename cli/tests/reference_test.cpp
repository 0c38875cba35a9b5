// The command's reference (cli/README.md) against the tables it documents:
// its table of commands and their options, and its table of exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_testing.hpp"
#include "flags/command_table.hpp"
#include "report/status.hpp"

namespace corvane::cli::testing {
namespace {

// The cells of each row of the Markdown table under `heading`, header and
// rule left out; `\|` is a `|` within a cell.
std::vector<std::vector<std::string>> table_under(const std::string& text, const std::string& heading) {
    std::vector<std::vector<std::string>> rows;
    std::size_t at = text.find(heading);
    // A heading at offset 0 is turned away too, because `at - 1` below would wrap around.
    if (at == std::string::npos || at == 0) return rows;
    // The search starts at the newline before the heading's own line, so the heading may itself be
    // the table's header row, as `| Command |` is.
    at = text.find("\n|", text.rfind('\n', at - 1));
    bool header = true;
    while (at != std::string::npos && at + 1 < text.size() && text[at + 1] == '|') {
        std::size_t end = text.find('\n', at + 1);
        // On a last line without a newline `end` is npos: substr clips the length to the end of
        // the text, and `at` then ends the loop.
        std::string line = text.substr(at + 1, end - at - 1);
        at = end;
        if (line.starts_with("|---")) continue;
        std::vector<std::string> cells;
        std::string cell;
        // A cell is stored only at its closing `|`, so the scan starts past the leading one: `| a
        // \| b | c |` gives "a | b" and "c".
        for (std::size_t i = 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
                cell += '|';
                ++i;
            } else if (line[i] == '|') {
                // Trailing spaces go first, which leaves a blank cell empty; it is then stored as
                // "".
                while (!cell.empty() && cell.back() == ' ')
                    cell.pop_back();
                cells.push_back(cell.substr(
                    cell.find_first_not_of(' ') == std::string::npos ? cell.size() : cell.find_first_not_of(' ')));
                cell.clear();
            } else {
                cell += line[i];
            }
        }
        if (header) {
            header = false;
            continue;
        }
        rows.push_back(cells);
    }
    return rows;
}

std::string reference() { return read_file(here().parent_path() / "README.md"); }

TEST(Reference, ListsTheExitStatusesAsHelpDoes) {
    std::vector<std::vector<std::string>> rows = table_under(reference(), "## Exit status");
    // The sizes must match before the loop, which uses one index for both tables and so compares
    // their order too.
    ASSERT_EQ(rows.size(), std::size(kStatusMeanings)) << "the table under ## Exit status in cli/README.md";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 2u);
        EXPECT_EQ(rows[i][0], std::to_string(int(kStatusMeanings[i].status)));
        EXPECT_EQ(rows[i][1], kStatusMeanings[i].meaning);
    }
    // Looked for in the whole text, since it is no row of the table.
    EXPECT_NE(reference().find(std::string(kClosedPipe)), std::string::npos) << kClosedPipe;
}

TEST(Reference, ListsEachCommandWithItsOptions) {
    std::vector<std::vector<std::string>> rows = table_under(reference(), "| Command |");
    std::span<const Command> commands = all_commands();
    ASSERT_EQ(rows.size(), commands.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Command& c = commands[i];
        ASSERT_EQ(rows[i].size(), 3u);
        EXPECT_EQ(rows[i][0], "`" + std::string(c.name) + " " + std::string(c.operands) + "`");
        // Names are expected in the order the command lists them, as in "`--a`, `--b`"; the middle
        // column is not compared.
        std::string options;
        for (const Option* o : c.options)
            options += (options.empty() ? "`" : ", `") + std::string(o->name) + "`";
        EXPECT_EQ(rows[i][2], options) << c.name;
    }
}

} // namespace
} // namespace corvane::cli::testing
