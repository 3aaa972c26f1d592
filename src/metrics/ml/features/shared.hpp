#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "meltova-types/base.hpp"
#include "metrics/allele_metrics.hpp"
#include "metrics/pileup_metrics.hpp"

namespace meltova::ml {

// One feature row: the columns of a single candidate, in f64, owned by the caller.
using FeatureRow = std::vector<double>;

// A candidate allele: the position's record and the metrics of one of its alternative alleles (both borrowed).
struct Candidate {
    const metrics::PileupMetrics& position;
    const metrics::AlleleMetrics& allele;
};

// The values every row takes from a candidate, computed once per row on the stack. Fractions divide by the
// position's depth, or by 1 when it is 0; a context base beyond the reference and N are four zeros.
//
// Thread safety: a value type.
struct CommonFeatures {
    using OneHot = std::array<double, 4>;

    OneHot before_2{};
    OneHot before_1{};
    OneHot after_1{};
    OneHot after_2{};
    OneHot reference_base{};  // the pileup's reference base
    OneHot alt_base{};
    double mapq = 0.0;
    double mapq0 = 0.0;
    // r.depth, a.depth, r.ot, r.ob, a.ot, a.ob, each over the position's depth.
    std::array<double, 6> fractions{};
    // r and a interleaved: baseq; baseq_s (r.ot, r.ob, a.ot, a.ob); mapq_s (same order); mapq; position_in_read;
    // num_aligned_bases; num_indels.
    std::array<double, 18> qualities{};
    double region_entropy = 0.0;

    static CommonFeatures extract(const Candidate& candidate);
};

// A, C, G, T as 1.0 in their column; N as four zeros.
CommonFeatures::OneHot one_hot(types::Base base) noexcept;

// log2(count * quality + 1), the evidence term of the rows.
double evidence(std::uint32_t count, double quality) noexcept;

// numerator / denominator, or 0.0 when the denominator is 0.
double ratio_or_zero(double numerator, double denominator) noexcept;

// The first alternative allele of a record with this base, in list order; null when there is none.
const metrics::Alt* find_alt(const metrics::PileupMetrics& position, types::Base base) noexcept;

// Writes the columns from the reference base to the six fractions (with the entropy after the context when asked)
// from `column` on, and returns the next column.
std::size_t write_head(const CommonFeatures& common, std::span<double> row, std::size_t column, bool with_entropy);
// Writes the eighteen qualities from `column` on and returns the next column.
std::size_t write_qualities(const CommonFeatures& common, std::span<double> row, std::size_t column);

}  // namespace meltova::ml
