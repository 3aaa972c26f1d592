#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/arg.hpp"

namespace meltova::cli {

// One command of a command tree: its texts, its arguments and its subcommands. The root's name is the program name.
//
// The tree is the single description of a command line: the parser, the help screens, the Markdown help and the
// completion scripts are all derived from it. They add on their own `-h`/`--help` to every command, `-V`/`--version`
// to a root that has a version, and a `help` subcommand to every command that has subcommands.
//
// Hidden commands are parsed normally but are left out of their parent's listing, the Markdown help and the offered
// completions; their own subcommands are listed in their own help.
//
// Thread safety: a value type.
class Command {
  public:
    explicit Command(std::string name);

    const std::string& name() const { return name_; }
    const std::string& version() const { return version_; }
    Command& version(std::string version);  // root only
    const std::string& about() const { return about_; }
    Command& about(std::string text);
    const std::string& long_about() const { return long_about_; }
    Command& long_about(std::string text);  // shown by `--help`; paragraphs separated by an empty line
    bool hidden() const { return hidden_; }
    Command& hidden(bool hidden);
    // A subcommand must follow; given no arguments at all the command prints its help to stderr (status 2).
    bool subcommand_required() const { return subcommand_required_; }
    Command& subcommand_required(bool required);
    bool arg_required_else_help() const { return arg_required_else_help_; }
    Command& arg_required_else_help(bool enabled);

    const std::vector<Arg>& args() const { return args_; }
    Command& arg(Arg arg);
    const std::vector<Command>& subcommands() const { return subcommands_; }
    Command& subcommand(Command command);

    const Arg* find_arg(std::string_view id) const;
    const Command* find_subcommand(std::string_view name) const;

    // Set on the `help` subcommand that the parser adds.
    bool is_help_command() const { return is_help_command_; }
    Command& is_help_command(bool value);

  private:
    std::string name_;
    std::string version_;
    std::string about_;
    std::string long_about_;
    bool hidden_ = false;
    bool subcommand_required_ = false;
    bool arg_required_else_help_ = false;
    bool is_help_command_ = false;
    std::vector<Arg> args_;
    std::vector<Command> subcommands_;
};

}  // namespace meltova::cli
