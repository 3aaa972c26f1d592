#pragma once

#include <span>
#include <string>
#include <variant>

#include "cli/command.hpp"
#include "cli/environment.hpp"
#include "cli/matches.hpp"

namespace meltova::cli {

// What the parser prints instead of returning matches: a help screen or the version (status 0, for standard output),
// or a command-line error, or the help of a command given without the subcommand it needs (status 2, for standard
// error). The text ends in a line break.
struct Exit {
    std::string text;
    int status = 0;
};

// Parses the arguments that follow the program name.
//
// Accepted forms: `--name=value`, `--name value`, `-n value`, `-nvalue`, clustered flags `-ab`, and `--`, after which
// every word is a positional. A word starting with '-' is not taken as an option's value unless it is "-" or a
// negative number. `-h` gives the short help, `--help` and `help [COMMAND]...` the long help, `-V`/`--version` the
// version (root only). Unknown options and subcommands, invalid or missing values, repeated single options, missing
// required arguments and subcommands, conflicts and missing requirements are errors.
//
// Values absent from the command line are taken from the environment through `env`, then from the defaults.
std::variant<Matches, Exit> parse(const Command& root, std::span<const std::string> args,
                                  const EnvLookup& env = process_environment());

}  // namespace meltova::cli
