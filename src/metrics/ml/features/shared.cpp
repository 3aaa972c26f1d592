/*
 * Turns a candidate allele and its position into the shared numeric features that feature sets
 * place into their rows. CommonFeatures::extract gathers one-hot bases, depth fractions and
 * quality values. write_head and write_qualities then copy these into a caller's row from a given
 * column and return the next free column, so their calls chain. The caller must size the row to
 * hold every column written.
 */
#include "metrics/ml/features/shared.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace meltova::ml {

namespace {

CommonFeatures::OneHot one_hot_context(const std::optional<types::Base>& base) noexcept {
    // An absent context base encodes as all zeros, the same as N.
    return base ? one_hot(*base) : CommonFeatures::OneHot{};
}

}  // namespace

CommonFeatures::OneHot one_hot(types::Base base) noexcept {
    switch (base) {
        case types::Base::A:
            return {1.0, 0.0, 0.0, 0.0};
        case types::Base::C:
            return {0.0, 1.0, 0.0, 0.0};
        case types::Base::G:
            return {0.0, 0.0, 1.0, 0.0};
        case types::Base::T:
            return {0.0, 0.0, 0.0, 1.0};
        case types::Base::N:
            break;
    }
    // N, and any value the switch does not list, encodes as all zeros.
    return {};
}

double evidence(std::uint32_t count, double quality) noexcept {
    // Computes log2(count * quality + 1), so a zero count gives 0; for example, 3 reads at quality
    // 1.0 give log2(4) = 2.
    return std::log2(static_cast<double>(count) * quality + 1.0);
}

double ratio_or_zero(double numerator, double denominator) noexcept {
    // The exact zero test makes a zero denominator give 0 instead of inf or NaN.
    return denominator == 0.0 ? 0.0 : numerator / denominator;
}

const metrics::Alt* find_alt(const metrics::PileupMetrics& position, types::Base base) noexcept {
    for (const metrics::Alt& alt : position.alts) {
        if (alt.base == base) return &alt;
    }
    return nullptr;
}

CommonFeatures CommonFeatures::extract(const Candidate& candidate) {
    const metrics::PileupMetrics& m = candidate.position;
    const metrics::AlleleMetrics& r = m.ref_metrics;
    const metrics::AlleleMetrics& a = candidate.allele;
    // A zero depth is treated as 1, so the fractions become the raw counts instead of a division
    // by zero.
    const double depth = m.pos_metrics.depth == 0 ? 1.0 : static_cast<double>(m.pos_metrics.depth);
    const auto fraction = [depth](std::uint32_t count) { return static_cast<double>(count) / depth; };

    CommonFeatures common;
    common.before_2 = one_hot_context(m.pileup.context.before_2);
    common.before_1 = one_hot_context(m.pileup.context.before_1);
    common.after_1 = one_hot_context(m.pileup.context.after_1);
    common.after_2 = one_hot_context(m.pileup.context.after_2);
    common.reference_base = one_hot(m.pileup.reference_base);
    common.alt_base = one_hot(a.base);
    common.mapq = m.pos_metrics.mapq.value;
    common.mapq0 = static_cast<double>(m.pos_metrics.mapq0);
    // Ref and alt depth come first, then ref OT, ref OB, alt OT and alt OB counts, each over the
    // depth; for example, alt depth 5 at depth 20 gives 0.25.
    common.fractions = {fraction(r.depth),           fraction(a.depth),           fraction(r.strand_count.ot),
                        fraction(r.strand_count.ob), fraction(a.strand_count.ot), fraction(a.strand_count.ob)};
    common.qualities = {r.baseq.value,
                        a.baseq.value,
                        r.baseq_s.ot.value,
                        r.baseq_s.ob.value,
                        a.baseq_s.ot.value,
                        a.baseq_s.ob.value,
                        r.mapq_s.ot.value,
                        r.mapq_s.ob.value,
                        a.mapq_s.ot.value,
                        a.mapq_s.ob.value,
                        r.mapq.value,
                        a.mapq.value,
                        r.position_in_read.value,
                        a.position_in_read.value,
                        r.num_aligned_bases.value,
                        a.num_aligned_bases.value,
                        r.num_indels.value,
                        a.num_indels.value};
    common.region_entropy = m.pos_metrics.extended.region_entropy;
    return common;
}

std::size_t write_head(const CommonFeatures& common, std::span<double> row, std::size_t column, bool with_entropy) {
    // put moves column past what it copied, so each write starts where the previous one ended.
    const auto put = [&](std::span<const double> values) {
        std::copy(values.begin(), values.end(), row.begin() + static_cast<std::ptrdiff_t>(column));
        column += values.size();
    };
    put(common.reference_base);
    put(common.alt_base);
    row[column++] = common.mapq;
    row[column++] = common.mapq0;
    put(common.before_2);
    put(common.before_1);
    put(common.after_1);
    put(common.after_2);
    // Entropy sits between the context one-hots and the fractions only when requested, which
    // shifts every later column by one.
    if (with_entropy) row[column++] = common.region_entropy;
    put(common.fractions);
    return column;
}

std::size_t write_qualities(const CommonFeatures& common, std::span<double> row, std::size_t column) {
    // Copies the qualities in the order extract lists them, with ref before alt in each pair.
    std::copy(common.qualities.begin(), common.qualities.end(), row.begin() + static_cast<std::ptrdiff_t>(column));
    return column + common.qualities.size();
}

}  // namespace meltova::ml
