// What `corvane help` and `corvane COMMAND --help` print, made from the
// command table, the option table and the list of exit statuses.
#pragma once

#include <string>

#include "flags/command_table.hpp"

namespace corvane::cli {

std::string main_help();
std::string command_help(const Command& command);
// The exit statuses as help words them, one paragraph.
std::string status_help();

} // namespace corvane::cli
