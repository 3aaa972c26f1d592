/*
 * Compares two lists of methylation levels position by position. The competitor's betas go into a
 * hash map keyed by chromosome and position. Each predictions position, taken once at its first
 * record, is paired with the competitor's beta, and the pair goes into the overall Pairs and, by
 * its CpG flags, into one category's Pairs. The overall pairs give Pearson r, R², mean absolute
 * difference, a density grid and a difference histogram. Each category gives only a density grid,
 * built through beta_bin and density_grid.
 */
#include "verify/methylation_comparison.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace meltova::verify {

namespace {

// Parallel vectors of paired values: x holds the predictions beta and y the competitor's, so index
// i in both is one position.
struct Pairs {
    std::vector<double> x;
    std::vector<double> y;

    void add(double a, double b) {
        x.push_back(a);
        y.push_back(b);
    }
    // A category with no pairs gets no grid, and its report member is left out rather than written
    // as an all-zero grid.
    std::optional<DensityGrid> grid() const {
        if (x.empty()) return std::nullopt;
        return density_grid(x, y);
    }
};

// Whether not all of `values` are the same.
bool varies(const std::vector<double>& values) {
    // Compares each value with the first one, so an empty or one-element vector counts as not
    // varying.
    return std::any_of(values.begin(), values.end(), [&](double value) { return value != values.front(); });
}

}  // namespace

// Scales a beta to a column or row index. Negative values, zero and NaN all fail `scaled > 0.0`
// and go to bin 0. A beta of 1.0 scales to kBins and is clamped to the last bin, as is anything
// above it.
std::size_t beta_bin(double beta) noexcept {
    const double scaled = beta * static_cast<double>(DensityGrid::kBins);
    if (!(scaled > 0.0)) return 0;
    if (scaled >= static_cast<double>(DensityGrid::kBins - 1)) return DensityGrid::kBins - 1;
    return static_cast<std::size_t>(scaled);
}

// Counts are stored row-major with kBins columns, so the pair (x, y) lands at row bin(y), column
// bin(x). y must have at least x.size() entries.
DensityGrid density_grid(const std::vector<double>& x, const std::vector<double>& y) {
    DensityGrid grid;
    grid.counts.assign(DensityGrid::kBins * DensityGrid::kBins, 0);
    for (std::size_t i = 0; i < x.size(); ++i) {
        ++grid.counts[beta_bin(y[i]) * DensityGrid::kBins + beta_bin(x[i])];
    }
    grid.max_count = *std::max_element(grid.counts.begin(), grid.counts.end());
    return grid;
}

// Two passes: the first finds the largest |x - y|, the second scales each difference against it.
// For max_diff 0.4, a difference of 0.2 scales to kBins / 2. A difference equal to max_diff scales
// to kBins and is clamped to the last bin.
DiffHistogram diff_histogram(const std::vector<double>& x, const std::vector<double>& y) {
    DiffHistogram histogram;
    histogram.counts.assign(DiffHistogram::kBins, 0);
    for (std::size_t i = 0; i < x.size(); ++i) histogram.max_diff = std::max(histogram.max_diff, std::abs(x[i] - y[i]));
    for (std::size_t i = 0; i < x.size(); ++i) {
        std::size_t bin = 0;
        if (histogram.max_diff > 0.0) {
            const double scaled =
                std::abs(x[i] - y[i]) / histogram.max_diff * static_cast<double>(DiffHistogram::kBins);
            bin = std::min(static_cast<std::size_t>(scaled), static_cast<std::size_t>(DiffHistogram::kBins - 1));
        }
        ++histogram.counts[bin];
    }
    return histogram;
}

// operator[] overwrites, so of several competitor records at one position the last beta is the one
// compared.
MethylationComparison compare_methylation(const BetaList& predictions, const BetaList& competitor) {
    std::unordered_map<PositionKey, double, PositionKeyHash> competitor_betas;
    competitor_betas.reserve(competitor.size());
    for (const BetaRecord& record : competitor) competitor_betas[PositionKey{record.chrom, record.pos}] = record.beta;

    MethylationComparison out;
    std::unordered_set<PositionKey, PositionKeyHash> seen;
    seen.reserve(predictions.size());
    Pairs all, cpg, cpg_variant, cpg_no_variant, denovo, denovo_variant, denovo_no_variant;
    for (const BetaRecord& record : predictions) {
        PositionKey key{record.chrom, record.pos};
        // The lookup has to happen before the key is moved into `seen` on the next line.
        const auto found = competitor_betas.find(key);
        // `seen` is checked before the competitor lookup. A repeated predictions position is
        // therefore skipped whether or not the competitor has it, and counts at most once in
        // n_predictions_only.
        if (!seen.insert(std::move(key)).second) continue;
        if (found == competitor_betas.end()) {
            ++out.n_predictions_only;
            continue;
        }
        const double a = record.beta;
        const double b = found->second;
        all.add(a, b);
        // CPGnovo takes priority over CPG. A record with neither flag adds only to the overall
        // pairs.
        if (record.cpg_novo) {
            denovo.add(a, b);
            (record.variant ? denovo_variant : denovo_no_variant).add(a, b);
        } else if (record.cpg) {
            cpg.add(a, b);
            (record.variant ? cpg_variant : cpg_no_variant).add(a, b);
        }
    }
    // Counts per competitor record, not per position, so a competitor position that appears twice
    // and is missing from the predictions adds 2.
    for (const BetaRecord& record : competitor) {
        if (!seen.contains(PositionKey{record.chrom, record.pos})) ++out.n_competitor_only;
    }

    out.n_compared = all.x.size();
    // With no pairs, the statistics, the overall grid and the histogram keep their defaults.
    if (out.n_compared > 0) {
        const double n = static_cast<double>(out.n_compared);
        // The means are taken first so that the second pass can sum centred products, rather than
        // subtracting large raw sums.
        double sum_x = 0.0, sum_y = 0.0;
        for (std::size_t i = 0; i < all.x.size(); ++i) {
            sum_x += all.x[i];
            sum_y += all.y[i];
        }
        const double mean_x = sum_x / n;
        const double mean_y = sum_y / n;
        double sxy = 0.0, sxx = 0.0, syy = 0.0, abs_diff = 0.0;
        for (std::size_t i = 0; i < all.x.size(); ++i) {
            const double dx = all.x[i] - mean_x;
            const double dy = all.y[i] - mean_y;
            sxy += dx * dy;
            sxx += dx * dx;
            syy += dy * dy;
            abs_diff += std::abs(all.x[i] - all.y[i]);
        }
        // Values that all equal their mean can leave a rounding error in place of a zero sum of squares.
        if (varies(all.x) && varies(all.y)) {
            // When either side does not vary, pearson_r and r_squared keep their default values.
            out.pearson_r = sxy / std::sqrt(sxx * syy);
            out.r_squared = out.pearson_r * out.pearson_r;
        }
        out.mean_abs_diff = abs_diff / n;
        out.density = all.grid();
        out.diff_histogram = diff_histogram(all.x, all.y);
    }
    // These run even when nothing was compared; every grid is then absent.
    out.density_cpg = cpg.grid();
    out.density_cpg_variant = cpg_variant.grid();
    out.density_cpg_no_variant = cpg_no_variant.grid();
    out.density_denovo = denovo.grid();
    out.density_denovo_variant = denovo_variant.grid();
    out.density_denovo_no_variant = denovo_no_variant.grid();
    return out;
}

}  // namespace meltova::verify
