/*
 * Builds one command-line argument: the private constructor derives the long name and value name
 * from the id according to the kind, the setters store one property each and return the argument
 * for chaining, and `display` and `value_placeholder` render the argument for usage lines and
 * messages from its kind, names and value counts. The default is kept either as literal text or as
 * an accessor, never both.
 */
#include "cli/arg.hpp"

#include <algorithm>
#include <cctype>

namespace meltova::cli {

namespace {

// For example "max_read_length" becomes "max-read-length".
std::string long_from_id(std::string id) {
    std::replace(id.begin(), id.end(), '_', '-');
    return id;
}

// '-' becomes '_' and every other character is upper-cased, so "max-read_length" becomes
// "MAX_READ_LENGTH".
std::string value_name_from_id(std::string id) {
    for (char& c : id) c = c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id;
}

}  // namespace

// A positional gets no long form, a flag gets no value name and takes zero values; options and
// positionals keep one value by default.
Arg::Arg(std::string id, ArgKind kind) : id_(std::move(id)), kind_(kind) {
    if (kind_ != ArgKind::Positional) long_ = long_from_id(id_);
    if (kind_ != ArgKind::Flag) value_name_ = value_name_from_id(id_);
    if (kind_ == ArgKind::Flag) min_values_ = max_values_ = 0;
}

Arg Arg::flag(std::string id) { return Arg(std::move(id), ArgKind::Flag); }
Arg Arg::option(std::string id) { return Arg(std::move(id), ArgKind::Option); }
Arg Arg::positional(std::string id) { return Arg(std::move(id), ArgKind::Positional); }

Arg& Arg::short_name(char name) {
    short_ = name;
    return *this;
}

Arg& Arg::long_name(std::string name) {
    long_ = std::move(name);
    return *this;
}

Arg& Arg::value_name(std::string name) {
    value_name_ = std::move(name);
    return *this;
}

Arg& Arg::help(std::string text) {
    help_ = std::move(text);
    return *this;
}

Arg& Arg::long_help(std::string text) {
    long_help_ = std::move(text);
    return *this;
}

Arg& Arg::heading(std::string heading) {
    heading_ = std::move(heading);
    return *this;
}

Arg& Arg::required(bool required) {
    required_ = required;
    return *this;
}

Arg& Arg::global(bool global) {
    global_ = global;
    return *this;
}

Arg& Arg::possible_values(std::vector<PossibleValue> values) {
    possible_values_ = std::move(values);
    return *this;
}

// Replaces any earlier list; each name gets no help and is not hidden.
Arg& Arg::possible_values(std::initializer_list<std::string_view> names) {
    possible_values_.clear();
    for (std::string_view name : names) possible_values_.push_back({std::string(name), {}, false});
    return *this;
}

// The accessor wins when set; the two default setters clear each other, so only one source is ever
// present.
std::optional<std::string> Arg::default_text() const {
    if (default_accessor_ != nullptr) return default_accessor_();
    return default_literal_;
}

Arg& Arg::default_value(std::string text) {
    default_literal_ = std::move(text);
    default_accessor_ = nullptr;
    return *this;
}

Arg& Arg::default_computed(DefaultAccessor accessor) {
    default_accessor_ = accessor;
    default_literal_.reset();
    return *this;
}

Arg& Arg::env(std::string variable) {
    env_ = std::move(variable);
    return *this;
}

Arg& Arg::validator(Validator validator) {
    validator_ = std::move(validator);
    return *this;
}

Arg& Arg::multiple(bool multiple) {
    multiple_ = multiple;
    return *this;
}

Arg& Arg::value_delimiter(char delimiter) {
    delimiter_ = delimiter;
    return *this;
}

// The maximum is raised to the minimum when smaller: `num_values(2, 1)` gives 2 to 2.
Arg& Arg::num_values(std::size_t min, std::size_t max) {
    min_values_ = min;
    max_values_ = std::max(min, max);
    return *this;
}

Arg& Arg::default_missing_value(std::string value) {
    default_missing_ = std::move(value);
    return *this;
}

Arg& Arg::requires_arg(std::string id) {
    requires_.push_back(std::move(id));
    return *this;
}

Arg& Arg::conflicts_with(std::string id) {
    conflicts_.push_back(std::move(id));
    return *this;
}

Arg& Arg::builtin(Builtin builtin) {
    builtin_ = builtin;
    return *this;
}

// With value name "THREADS": "<THREADS>"; with a maximum above one, "<THREADS>..."; for an option
// that may take no value (minimum 0), "[<THREADS>]".
std::string Arg::value_placeholder() const {
    std::string text = "<" + value_name_ + ">";
    if (max_values_ > 1) text += "...";
    if (kind_ == ArgKind::Option && min_values_ == 0) text = "[" + text + "]";
    return text;
}

// A required positional shows its placeholder, an optional one "[OUTPUT]" without angle brackets;
// flags and options use the long form when there is one, else '-' and the short name, and an
// option adds its placeholder after a space.
std::string Arg::display() const {
    if (kind_ == ArgKind::Positional) {
        if (required_) return value_placeholder();
        std::string text = "[" + value_name_ + "]";
        if (max_values_ > 1) text += "...";
        return text;
    }
    std::string text = long_.empty() ? std::string{'-', short_} : "--" + long_;
    if (kind_ == ArgKind::Option) {
        text += ' ';
        text += value_placeholder();
    }
    return text;
}

}  // namespace meltova::cli
