#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/value_parser.hpp"

namespace meltova::cli {

enum class ArgKind : unsigned char {
    Flag,        // no value; present means "true"
    Option,      // `--name VALUE`, `--name=VALUE`, `-n VALUE`, `-nVALUE`
    Positional,  // matched by position
};

// What the parser does on its own for an argument it adds to every command.
enum class Builtin : unsigned char { None, Help, Version };

// One accepted value of an argument, for the help, the completions and (without a validator) the check.
struct PossibleValue {
    std::string name;
    std::string help;     // optional
    bool hidden = false;  // accepted but not listed
};

// Returns the text of a computed default; renders it on the first call and keeps it for the process.
using DefaultAccessor = const std::string& (*)();

// Checks one value; returns the reason it is invalid, or nothing when it is valid.
using Validator = std::function<std::optional<std::string>(std::string_view)>;

// One argument of a command: a flag, an option with a value, or a positional.
//
// Values: an argument that is absent from the command line takes the value of its environment variable when that is
// set, else its default (literal or computed). Every value, whatever its source, is checked the same way: by the
// validator when there is one, else against the possible values when there are any. Possible values are exact and
// case-sensitive. A flag's value is "true" when present; its default, if any, must read as a bool.
//
// Setters return the argument for chaining; the getter of the same name reads the property:
//
//   Arg::option("threads").short_name('t').value_name("THREADS").help("Number of threads")
//       .env("MELTOVA_THREADS").default_computed(&defaults::threads).value_parser<std::size_t>()
//
// Thread safety: a value type.
class Arg {
  public:
    static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

    // The long name of a flag or option defaults to the id with '_' as '-'; the value name to the id in upper case.
    static Arg flag(std::string id);
    static Arg option(std::string id);
    static Arg positional(std::string id);

    const std::string& id() const { return id_; }
    ArgKind kind() const { return kind_; }
    bool takes_value() const { return kind_ != ArgKind::Flag; }

    char short_name() const { return short_; }
    Arg& short_name(char name);
    const std::string& long_name() const { return long_; }
    Arg& long_name(std::string name);  // empty: no long form
    const std::string& value_name() const { return value_name_; }
    Arg& value_name(std::string name);

    const std::string& help() const { return help_; }
    Arg& help(std::string text);
    const std::string& long_help() const { return long_help_; }
    Arg& long_help(std::string text);  // shown by `--help`; paragraphs separated by an empty line
    const std::string& heading() const { return heading_; }
    Arg& heading(std::string heading);  // empty: "Options" (or "Arguments" for positionals)

    bool required() const { return required_; }
    Arg& required(bool required);
    // Accepted before or after any subcommand at any depth; its value is seen by every command on the path.
    bool global() const { return global_; }
    Arg& global(bool global);

    const std::vector<PossibleValue>& possible_values() const { return possible_values_; }
    Arg& possible_values(std::vector<PossibleValue> values);
    Arg& possible_values(std::initializer_list<std::string_view> names);

    // The default as text, literal or computed; nothing when there is none.
    std::optional<std::string> default_text() const;
    Arg& default_value(std::string text);
    Arg& default_computed(DefaultAccessor accessor);

    const std::string& env() const { return env_; }
    Arg& env(std::string variable);

    const Validator& validator() const { return validator_; }
    Arg& validator(Validator validator);
    // Checks that each value reads as a T (see value_parser.hpp).
    template <class T>
    Arg& value_parser() {
        return validator([](std::string_view text) { return parse_error<T>(text); });
    }

    // An option that may be given more than once; values accumulate in typing order.
    bool multiple() const { return multiple_; }
    Arg& multiple(bool multiple);
    // Each value is split at this character ('\0': not split).
    char value_delimiter() const { return delimiter_; }
    Arg& value_delimiter(char delimiter);
    // How many values one occurrence takes: an option with max > 1 takes the following words up to the next
    // option; a positional with max > 1 takes all remaining words.
    std::size_t min_values() const { return min_values_; }
    std::size_t max_values() const { return max_values_; }
    Arg& num_values(std::size_t min, std::size_t max);
    // The value an option takes when it is given without one (with `num_values(0, 1)`): `--bed` alone.
    const std::optional<std::string>& default_missing_value() const { return default_missing_; }
    Arg& default_missing_value(std::string value);

    // Ids of arguments that must be given on the command line with this one / must not be.
    const std::vector<std::string>& requires_args() const { return requires_; }
    Arg& requires_arg(std::string id);
    const std::vector<std::string>& conflicts() const { return conflicts_; }
    Arg& conflicts_with(std::string id);

    Builtin builtin() const { return builtin_; }
    Arg& builtin(Builtin builtin);

    // The argument as usage and messages show it: "--threads <THREADS>", "-v", "<SHELL>", "[OUTPUT]".
    std::string display() const;
    // The value placeholder: "<THREADS>", or "<TAGS>..." when one occurrence takes several values.
    std::string value_placeholder() const;

  private:
    Arg(std::string id, ArgKind kind);

    std::string id_;
    ArgKind kind_;
    char short_ = '\0';
    std::string long_;
    std::string value_name_;
    std::string help_;
    std::string long_help_;
    std::string heading_;
    bool required_ = false;
    bool global_ = false;
    bool multiple_ = false;
    char delimiter_ = '\0';
    std::size_t min_values_ = 1;
    std::size_t max_values_ = 1;
    std::vector<PossibleValue> possible_values_;
    std::optional<std::string> default_literal_;
    std::optional<std::string> default_missing_;
    DefaultAccessor default_accessor_ = nullptr;
    std::string env_;
    Validator validator_;
    std::vector<std::string> requires_;
    std::vector<std::string> conflicts_;
    Builtin builtin_ = Builtin::None;
};

}  // namespace meltova::cli
