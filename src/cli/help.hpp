#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "cli/environment.hpp"

namespace meltova::cli {

// `Short` is what `-h` shows (abouts and short help texts, one line per argument); `Long` is what `--help` and the
// `help` subcommand show (long abouts and long help texts where there are any, one paragraph block per argument).
enum class HelpStyle : unsigned char { Short, Long };

// The help screen of the command that `path` names below the root (empty: the root), ending in a line break; nothing
// when the path names no command. `env` supplies the current values shown beside "[env: NAME=]".
std::optional<std::string> render_help(const Command& root, std::span<const std::string> path, HelpStyle style,
                                       const EnvLookup& env = process_environment());

// "meltova 2.1.1" and a line break.
std::string render_version(const Command& root);

// A command-line error as the parser prints it: "error: MESSAGE", the usage of the command that `path` names (the
// root when it names none) and the pointer to `--help`.
std::string render_error(const Command& root, std::span<const std::string> path, std::string_view message);

}  // namespace meltova::cli
