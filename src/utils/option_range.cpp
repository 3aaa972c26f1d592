/*
 * Checks a numeric option against an inclusive range and returns success or a report, worded
 * differently when the range has no upper bound.
 */
#include "utils/option_range.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace meltova {

Status check_option_range(std::string_view option, double value, double low, double high) {
    // isfinite rejects NaN and the infinities even when the bounds themselves would admit them.
    if (std::isfinite(value) && value >= low && value <= high) return success();
    // The max sentinel means no upper bound, so only the minimum is stated.
    if (high == std::numeric_limits<double>::max()) {
        return Report(fmt::format("`--{}` must be a finite number of at least {}, not {}", option, low, value));
    }
    return Report(fmt::format("`--{}` must be a number from {} to {}, not {}", option, low, high, value));
}

}  // namespace meltova
