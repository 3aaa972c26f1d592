#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace grovekit {

// The smallest and largest leaf value of one tree.
struct LeafRange {
    float low;
    float high;
};

// What the trees from t to the end can still add to a row's sum: the f64 sums, over those trees, of each tree's
// smallest and largest leaf value, and a slack that covers the f64 rounding of a walk's sum and of these sums. For
// a row whose sum over trees 0 to t - 1 is s (as a walk adds it), the sum of a full walk lies within
// [s + low_from(t) - slack(), s + high_from(t) + slack()]. A non-finite leaf makes every bound useless: NaN or
// infinite, so that no comparison with a finite value proves anything.
//
// Thread safety: immutable once made.
class LeafBounds {
  public:
    LeafBounds() = default;
    explicit LeafBounds(std::span<const LeafRange> trees);

    double low_from(std::size_t t) const { return low_[t]; }
    double high_from(std::size_t t) const { return high_[t]; }
    double slack() const { return slack_; }

  private:
    std::vector<double> low_;  // one per tree and one past the end (0)
    std::vector<double> high_;
    double slack_ = 0.0;
};

}  // namespace grovekit
