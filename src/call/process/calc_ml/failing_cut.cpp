#include "call/process/calc_ml/failing_cut.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace meltova::process::calc_ml {

namespace {

constexpr double kMargin = 1e-9;
// A score this much (relative) below the threshold stays below it through the rounding of the Platt formula at
// any mean further out.
constexpr double kRoundingRoom = 1e-12;
constexpr int kMaxSteps = 80;

}  // namespace

std::optional<grovekit::MeanCut> failing_cut(const ml::PlattScaling& platt, double threshold) {
    if (!(threshold > 0.0) || !std::isfinite(platt.a) || !std::isfinite(platt.b)) return std::nullopt;
    const auto fails = [&](double mean) { return platt.probability(mean) * (1.0 + kRoundingRoom) < threshold; };
    if (platt.a == 0.0) {
        if (!fails(0.0)) return std::nullopt;
        return grovekit::MeanCut{std::numeric_limits<double>::infinity(), grovekit::MeanCut::Side::Below};
    }
    // The score is 1 / (1 + exp(a * mean + b)); a threshold of 1 is met only where exp(a * mean + b) vanishes next
    // to 1, so the search starts from the largest probability below 1.
    const double target = std::min(threshold, 1.0 - std::numeric_limits<double>::epsilon() / 2.0);
    const double meets = (std::log((1.0 - target) / target) - platt.b) / platt.a;
    if (!std::isfinite(meets)) return std::nullopt;
    const bool below = platt.a < 0.0;
    double step = kMargin * std::max(1.0, std::fabs(meets));
    double mean = meets;
    for (int i = 0; i < kMaxSteps; ++i) {
        mean += below ? -step : step;
        if (!std::isfinite(mean)) return std::nullopt;
        if (fails(mean)) {
            return grovekit::MeanCut{mean, below ? grovekit::MeanCut::Side::Below : grovekit::MeanCut::Side::Above};
        }
        step *= 2.0;
    }
    return std::nullopt;
}

}  // namespace meltova::process::calc_ml
