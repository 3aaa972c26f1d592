#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "verify/variant_key.hpp"

// The results of a `verify` run. The text report, the JSON file and the HTML page are all made from one `VerifyReport`.
// Fields are in serialisation order; absent optionals are left out of the JSON.
//
// Thread safety: value types.
namespace meltova::verify {

// The seven buckets of the union of the predictions, truth and competitor variant sets.
struct VariantOverlap {
    std::uint64_t truth_only = 0;
    std::uint64_t predictions_only = 0;
    std::uint64_t competitor_only = 0;
    std::uint64_t truth_and_predictions = 0;
    std::uint64_t truth_and_competitor = 0;
    std::uint64_t predictions_and_competitor = 0;
    std::uint64_t all_three = 0;
};

// A call set against the truth.
struct VariantMetrics {
    double precision = 0.0;
    double recall = 0.0;
    double f1 = 0.0;
    std::uint64_t tp = 0;
    std::uint64_t fp = 0;
    std::uint64_t fn_count = 0;
    double fn_rate = 0.0;
};

// The variants of one category of a call set against the whole truth (truth files carry no categories).
struct CategoryPrecision {
    std::uint64_t tp = 0;
    std::uint64_t fp = 0;
    std::uint64_t n = 0;
    double precision = 0.0;
};

struct CategoryOverlap {
    std::uint64_t pred_only = 0;
    std::uint64_t comp_only = 0;
    std::uint64_t pred_and_comp = 0;
};

struct CategoryMetrics {
    std::optional<CategoryPrecision> predictions_vs_truth;
    std::optional<CategoryPrecision> competitor_vs_truth;
    std::optional<CategoryOverlap> overlap;
};

struct VariantReport {
    std::optional<VariantOverlap> overlap;
    std::optional<VariantMetrics> predictions_vs_truth;
    std::optional<VariantMetrics> competitor_vs_truth;
    std::map<VariantCategory, CategoryMetrics> by_category;  // CpG, DeNovo, Other order
};

// 200 x 200 counts of (predictions beta, competitor beta) pairs: row = competitor bin, column = predictions bin.
struct DensityGrid {
    static constexpr std::uint64_t kBins = 200;
    std::uint64_t bins = kBins;
    std::uint32_t max_count = 0;
    std::vector<std::uint32_t> counts;  // bins * bins, row-major
};

// Counts of |predictions beta - competitor beta| in 80 bins over [0, max_diff].
struct DiffHistogram {
    static constexpr std::uint64_t kBins = 80;
    std::uint64_t nbins = kBins;
    double max_diff = 0.0;
    std::vector<std::uint32_t> counts;
};

// A statistic that the pairs do not define is NaN, which the JSON writes as null: the correlation of fewer than two
// pairs, or of pairs one side of which does not vary, and the mean difference of no pair.
struct MethylationComparison {
    static constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();
    std::uint64_t n_compared = 0;
    std::uint64_t n_predictions_only = 0;
    std::uint64_t n_competitor_only = 0;
    double pearson_r = kUndefined;
    double r_squared = kUndefined;
    double mean_abs_diff = kUndefined;
    std::optional<DensityGrid> density;
    std::optional<DensityGrid> density_cpg;
    std::optional<DensityGrid> density_cpg_variant;
    std::optional<DensityGrid> density_cpg_no_variant;
    std::optional<DensityGrid> density_denovo;
    std::optional<DensityGrid> density_denovo_variant;
    std::optional<DensityGrid> density_denovo_no_variant;
    std::optional<DiffHistogram> diff_histogram;
};

struct VerifyReport {
    std::optional<VariantReport> variants;
    std::optional<MethylationComparison> methylation;
};

}  // namespace meltova::verify
