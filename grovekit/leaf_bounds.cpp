#include "grovekit/leaf_bounds.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace grovekit {

LeafBounds::LeafBounds(std::span<const LeafRange> trees) : low_(trees.size() + 1, 0.0), high_(trees.size() + 1, 0.0) {
    double largest = 0.0;
    for (std::size_t t = trees.size(); t-- > 0;) {
        low_[t] = low_[t + 1] + static_cast<double>(trees[t].low);
        high_[t] = high_[t + 1] + static_cast<double>(trees[t].high);
        largest = std::max(
            {largest, std::fabs(static_cast<double>(trees[t].low)), std::fabs(static_cast<double>(trees[t].high))});
        if (std::isnan(trees[t].low) || std::isnan(trees[t].high)) largest = std::numeric_limits<double>::quiet_NaN();
    }
    // A sum of n values of at most m in magnitude is off by at most n * n * m * 2^-53; a walk's sum, the bound it is
    // compared with and the comparison's own addition stay well within four times that.
    const auto n = static_cast<double>(trees.size());
    slack_ = 4.0 * n * n * largest * std::numeric_limits<double>::epsilon();
}

}  // namespace grovekit
