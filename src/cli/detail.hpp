#pragma once

// Shared by the parser and the renderers of this library; not part of its interface.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "cli/environment.hpp"

namespace meltova::cli::detail {

inline constexpr std::string_view kHelpCommandAbout = "Print this message or the help of the given subcommand(s)";

// The tree as the user sees it: `-h`/`--help` on every command, `-V`/`--version` on a root with a version, a `help`
// subcommand on every command with subcommands (its own subcommands mirror its siblings, names and abouts only),
// and every global argument copied into the commands below the one that defines it.
Command expand(const Command& root);

// The commands from the root of an expanded tree to the addressed one.
using Path = std::vector<const Command*>;

// "meltova internal shell-completions".
std::string path_name(const Path& path);
// "meltova call [OPTIONS] <BAM_FILE>", without "Usage: ".
std::string usage(const Path& path);
std::string help_text(const Path& path, bool long_help, const EnvLookup& env);
// "error: MESSAGE", an optional tip, the usage and the pointer to `--help`; ends in a line break.
std::string error_text(const Path& path, std::string_view message, std::string_view tip = {});

// The first line of a help text, for one-line listings.
std::string_view first_line(std::string_view text);
// The subcommands that listings offer: not hidden.
std::vector<const Command*> visible_subcommands(const Command& command);

// The parts with `separator` between them.
std::string join(const std::vector<std::string>& parts, std::string_view separator);
// Appends `text` with every line after the first indented by `indent` spaces; empty lines stay empty.
void append_indented(std::string& out, std::string_view text, std::size_t indent);

}  // namespace meltova::cli::detail
