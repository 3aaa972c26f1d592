/*
 * Holds one node of the command tree: each setter stores one property and returns the command for
 * chaining, and `find_arg` and `find_subcommand` search the direct arguments and subcommands by id
 * or name.
 */
#include "cli/command.hpp"

namespace meltova::cli {

Command::Command(std::string name) : name_(std::move(name)) {}

Command& Command::version(std::string version) {
    version_ = std::move(version);
    return *this;
}

Command& Command::about(std::string text) {
    about_ = std::move(text);
    return *this;
}

Command& Command::long_about(std::string text) {
    long_about_ = std::move(text);
    return *this;
}

Command& Command::hidden(bool hidden) {
    hidden_ = hidden;
    return *this;
}

Command& Command::subcommand_required(bool required) {
    subcommand_required_ = required;
    return *this;
}

Command& Command::arg_required_else_help(bool enabled) {
    arg_required_else_help_ = enabled;
    return *this;
}

Command& Command::arg(Arg arg) {
    args_.push_back(std::move(arg));
    return *this;
}

Command& Command::subcommand(Command command) {
    subcommands_.push_back(std::move(command));
    return *this;
}

Command& Command::is_help_command(bool value) {
    is_help_command_ = value;
    return *this;
}

// Linear search returning the first argument with this id, or null; the pointer points into
// `args_` and holds only until `arg` adds another.
const Arg* Command::find_arg(std::string_view id) const {
    for (const Arg& arg : args_) {
        if (arg.id() == id) return &arg;
    }
    return nullptr;
}

// Linear search over direct subcommands only, first match by name, or null.
const Command* Command::find_subcommand(std::string_view name) const {
    for (const Command& command : subcommands_) {
        if (command.name() == name) return &command;
    }
    return nullptr;
}

}  // namespace meltova::cli
