/*
 * Renders the shared metrics values as debug text: floats always carry a decimal point, optionals
 * print as Some or None, and strand pairs show their base as a character.
 */
#include "metrics/debug_text.hpp"

#include <fmt/format.h>

#include "meltova-types/codec/float_text.hpp"

namespace meltova::metrics::debug {

std::string f64(double value) { return mpk::format_float_with_point(value); }

std::string optional_f64(const std::optional<double>& value) {
    // The held value goes through f64, so Some(1.0) keeps its point.
    return value ? fmt::format("Some({})", f64(*value)) : std::string("None");
}

std::string by_strand(const types::ByStrand<std::uint32_t>& value) {
    // Doubled braces are fmt escapes that print as single braces.
    return fmt::format("ByStrand {{ base: {}, ot: {}, ob: {} }}", types::to_char(value.base), value.ot, value.ob);
}

std::string by_strand(const types::ByStrand<types::RootMeanSquare>& value) {
    return fmt::format("ByStrand {{ base: {}, ot: {}, ob: {} }}", types::to_char(value.base),
                       types::debug_string(value.ot), types::debug_string(value.ob));
}

}  // namespace meltova::metrics::debug
