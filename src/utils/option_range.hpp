#pragma once

#include <string_view>

#include "utils/result.hpp"

namespace meltova {

// Checks a numeric option against [low, high]; a value outside it, or not a finite number, would silently switch its
// filter off. `high` of std::numeric_limits<double>::max() means no upper bound. `option` is the long name without
// its dashes.
Status check_option_range(std::string_view option, double value, double low, double high);

}  // namespace meltova
