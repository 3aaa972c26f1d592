#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command.hpp"

namespace meltova::cli {

enum class Shell : unsigned char { Bash, Elvish, Fish, Nushell, PowerShell, Zsh };

// "bash", "elvish", "fish", "nushell", "powershell", "zsh", in this order.
inline constexpr std::array<std::string_view, 6> kShellNames = {"bash",    "elvish",     "fish",
                                                                "nushell", "powershell", "zsh"};

std::string_view shell_name(Shell shell);
std::optional<Shell> shell_from_name(std::string_view name);

// A completion script for `shell` that completes the root's name as a command: subcommands, options, possible values
// of options and positionals, and the commands that `help` accepts. Hidden commands are not offered, but what follows
// them on a command line is still completed (except in nushell, whose declarations are the offered commands).
std::string render_completions(const Command& root, Shell shell);

}  // namespace meltova::cli
