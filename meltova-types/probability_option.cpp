/*
 * Adapts `Probability::parse` to option validation: no value when the text parses, otherwise the
 * failure's message.
 */
#include "meltova-types/probability_option.hpp"

#include "meltova-types/probability.hpp"

namespace meltova::types {

std::optional<std::string> probability_option_error(std::string_view text) {
    Result<Probability> parsed = Probability::parse(text);
    if (parsed.ok()) return std::nullopt;
    return parsed.error().message();
}

}  // namespace meltova::types
