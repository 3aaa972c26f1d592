/*
 * Folds reads into per-allele running root-mean-square sums and turns them into AlleleMetrics once
 * a position is complete. add is called once for each read that shows the allele. finish then
 * reads the sums, derives the frequency as this allele's read count over the position's total, and
 * classifies whether the allele would form a new CpG with the neighbouring reference bases.
 */
#include "metrics/allele_accumulator.hpp"

#include <cmath>

#include <fmt/format.h>

#include "utils/report_hook.hpp"

namespace meltova::metrics {

types::RootMeanSquare RmsAccumulator::finish() const noexcept {
    // With no values, the default RMS is returned instead of dividing by zero. For example, the
    // values 3 and 4 give sqrt(25/2) ≈ 3.54.
    if (count == 0) return {};
    return {std::sqrt(sum_of_squares / static_cast<double>(count))};
}

void AlleleAccumulator::add(const pileup::SimpleRead& read) noexcept {
    const auto q = static_cast<double>(read.qual);
    const auto m = static_cast<double>(read.mapq);
    baseq_.add(q);
    mapq_.add(m);
    if (read.strand == types::Strand::OT) {
        baseq_ot_.add(q);
        mapq_ot_.add(m);
        ++reads_ot_;
    } else if (read.strand == types::Strand::OB) {
        baseq_ob_.add(q);
        mapq_ob_.add(m);
        ++reads_ob_;
    }
    aligned_bases_.add(static_cast<double>(read.matching_bases));
    indels_.add(static_cast<double>(read.indels));
    // A read without stored length has no relative position; count it at the start.
    const double relative = read.position.read_length == 0 ? 0.0
                                                           : static_cast<double>(read.position.pos) /
                                                                 static_cast<double>(read.position.read_length);
    // For example, offset 30 in a 150-base read adds 0.2. The result is a root mean square over
    // the reads, not a plain mean.
    relative_position_.add(relative);
    ++reads_;
}

Result<AlleleMetrics> AlleleAccumulator::finish(types::Base base, std::uint64_t total,
                                                const pileup::Pileup& pileup) const {
    AlleleMetrics metrics;
    metrics.base = base;
    // This check comes before the total check, so an allele with no reads never fails, even when
    // the total is 0.
    if (reads_ == 0) return metrics;
    if (total == 0) {
        return Report(fmt::format("allele has depth {} but pileup has 0 total reads — this is a bug", reads_));
    }

    // The reference base is tested first, so a reference allele is always No. Any other
    // non-reference base keeps the default No.
    if (base == pileup.reference_base) {
        metrics.denovo = FormsDenovo::No;
    } else if (base == types::Base::G && pileup.context.before_1 == types::Base::C) {
        metrics.denovo = FormsDenovo::ThisBecomesG;
    } else if (base == types::Base::C && pileup.context.after_1 == types::Base::G) {
        metrics.denovo = FormsDenovo::ThisBecomesC;
    }

    // For example, 6 reads out of 20 gives 0.3. A count larger than the total would exceed 1 and
    // make `make` fail.
    auto frequency = types::Probability::make(static_cast<double>(reads_) / static_cast<double>(total));
    if (!frequency.ok()) {
        return std::move(frequency).error().context("allele frequency not in [0,1]").note(bug_report_note());
    }
    metrics.allele_frequency = *frequency;

    metrics.depth = reads_;
    metrics.baseq = baseq_.finish();
    metrics.mapq = mapq_.finish();
    metrics.num_aligned_bases = aligned_bases_.finish();
    metrics.num_indels = indels_.finish();
    metrics.position_in_read = relative_position_.finish();
    // The per-strand values carry the allele's base here, while the early return for no reads
    // leaves them at their defaults.
    metrics.strand_count = {base, reads_ot_, reads_ob_};
    metrics.baseq_s = {base, baseq_ot_.finish(), baseq_ob_.finish()};
    metrics.mapq_s = {base, mapq_ot_.finish(), mapq_ob_.finish()};
    return metrics;
}

}  // namespace meltova::metrics
