#pragma once

#include <string>

#include "cli/command.hpp"

namespace meltova::cli {

// The help of the whole tree as one Markdown document: an overview of the commands, then per command its long about,
// usage, subcommands and arguments under their headings. Hidden commands and everything below them are left out, and
// so are the parser's own `-h`, `-V` and `help` subcommand.
std::string render_markdown(const Command& root);

}  // namespace meltova::cli
