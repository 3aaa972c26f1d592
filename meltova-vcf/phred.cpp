/*
 * Clamps and rounds a Phred double to the integer written for a quality.
 */
#include "meltova-vcf/phred.hpp"

#include <cmath>
#include <limits>

namespace meltova::vcf {

std::int32_t phred_to_int(double value) noexcept {
    if (value >= 99.0) return 99;
    // NaN fails both comparisons above, so it needs its own test to come out as 0.
    if (value <= std::numeric_limits<double>::min() || std::isnan(value)) return 0;
    return static_cast<std::int32_t>(std::round(value));
}

}  // namespace meltova::vcf
