/*
 * Formats AltFilters and Alt as nested debug text. Each member goes through its own debug_string
 * overload, and a missing score prints through the shared optional helper.
 */
#include "metrics/alt.hpp"

#include <fmt/format.h>

#include "metrics/debug_text.hpp"

namespace meltova::metrics {

std::string debug_string(const AltFilters& filters) {
    return fmt::format("AltFilters {{ ml: {}, filters: {} }}", debug::optional_f64(filters.ml),
                       debug_string(filters.filters));
}

std::string debug_string(const Alt& alt) {
    // The base prints as its single character.
    return fmt::format("Alt {{ base: {}, metrics: {}, filters: {}, call: {} }}", types::to_char(alt.base),
                       debug_string(alt.metrics), debug_string(alt.filters), debug_string(alt.call));
}

}  // namespace meltova::metrics
