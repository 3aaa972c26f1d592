#pragma once

#include "cli/command.hpp"

namespace meltova::app {

// The complete command tree of meltova, built afresh on every call: the root with its version and global
// `-v/--verbose`, and every subcommand with its texts, visibility and option group. The parser, the help, the
// Markdown help and the shell completions all come from it.
cli::Command command();

}  // namespace meltova::app
