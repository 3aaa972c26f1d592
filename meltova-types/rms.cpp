/*
 * Formats a root mean square value for debugging, with two decimals.
 */
#include "meltova-types/rms.hpp"

#include <fmt/format.h>

namespace meltova::types {

std::string debug_string(RootMeanSquare rms) { return fmt::format("RMS({:.2f})", rms.value); }

}  // namespace meltova::types
