#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace meltova::types {

// The command-line parser's check of an option typed as a probability: none for a valid text, else the outermost
// message of the `Probability::parse` failure ("Invalid probability: {text}"), shown after the option's name.
std::optional<std::string> probability_option_error(std::string_view text);

}  // namespace meltova::types
