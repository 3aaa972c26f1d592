/*
 * Turns a pileup into its metrics record in one pass over the reads. measure feeds every read into
 * the base- and mapping-quality accumulators, counts reads with MAPQ 0, sends A/C/G/T reads to a
 * per-base AlleleAccumulator, and records the distinct non-reference bases in first-seen order. It
 * then fills the position metrics, the reference allele and one Alt per distinct alternative base.
 * create returns a new record; create_at_end builds one at the end of a vector and removes it
 * again on failure.
 */
#include "metrics/pileup_metrics.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "metrics/allele_accumulator.hpp"

namespace meltova::metrics {

namespace {

// The accumulator slot of A, C, G or T; none for N.
std::optional<std::size_t> slot(types::Base base) noexcept {
    switch (base) {
        case types::Base::A:
            return 0;
        case types::Base::C:
            return 1;
        case types::Base::G:
            return 2;
        case types::Base::T:
            return 3;
        case types::Base::N:
            break;
    }
    return std::nullopt;
}

// The distinct alternative bases in order of their first read: at most the four bases.
class AltBases {
  public:
    // A linear scan over at most four entries. Duplicates are dropped, so with only A, C, G and T
    // added, size_ never exceeds 4.
    void add(types::Base base) noexcept {
        for (std::size_t i = 0; i < size_; ++i) {
            if (bases_[i] == base) return;
        }
        bases_[size_++] = base;
    }
    std::size_t size() const noexcept { return size_; }
    types::Base operator[](std::size_t i) const noexcept { return bases_[i]; }

  private:
    std::array<types::Base, 4> bases_{};
    std::size_t size_ = 0;
};

InCpG cpg_kind(const pileup::Pileup& pileup) noexcept {
    // Decided from the pileup's reference and context alone, not from the reads.
    if (pileup.reference_base == types::Base::C && pileup.context.after_1 == types::Base::G) return InCpG::C;
    if (pileup.reference_base == types::Base::G && pileup.context.before_1 == types::Base::C) return InCpG::G;
    return InCpG::No;
}

// The metrics stage's fields of `record` from one pass over the reads of its pileup.
Status measure(PileupMetrics& record) {
    const pileup::Pileup& pileup = record.pileup;
    std::array<AlleleAccumulator, 4> accumulators{};
    RmsAccumulator baseq;
    RmsAccumulator mapq;
    std::uint32_t mapq0 = 0;
    AltBases alt_bases;

    // Every read, N included, counts toward baseq, mapq and mapq0. Only A/C/G/T reads feed an
    // allele accumulator.
    for (const pileup::SimpleRead& read : pileup.reads) {
        baseq.add(static_cast<double>(read.qual));
        mapq.add(static_cast<double>(read.mapq));
        if (read.mapq == 0) ++mapq0;
        if (const auto index = slot(read.base)) accumulators[*index].add(read);
        // N reads and reference reads never become alternatives. Example: reads C, T, A, T at a
        // reference C give alts T then A.
        if (read.base != types::Base::N && read.base != pileup.reference_base) alt_bases.add(read.base);
    }

    // Depth is the total read count, N reads included, and the same depth is passed to every
    // allele's finish.
    const auto depth = static_cast<std::uint32_t>(pileup.reads.size());
    record.pos_metrics = PositionMetrics(depth, baseq.finish(), mapq.finish(), mapq0, cpg_kind(pileup));

    // A reference of N has no slot, so ref_metrics keeps its default value.
    if (const auto index = slot(pileup.reference_base)) {
        auto finished = accumulators[*index].finish(pileup.reference_base, depth, pileup);
        if (!finished.ok())
            return std::move(finished).error().context("Failed to compute allele metrics for reference");
        record.ref_metrics = *finished;
    }

    for (std::size_t i = 0; i < alt_bases.size(); ++i) {
        const types::Base base = alt_bases[i];
        const auto index = slot(base);
        if (!index) {
            return Report(fmt::format("unknown base {} in alt_bases", types::to_char(base)))
                .context("Failed to compute allele metrics for alt");
        }
        auto finished = accumulators[*index].finish(base, depth, pileup);
        if (!finished.ok()) return std::move(finished).error().context("Failed to compute allele metrics for alt");
        // Alts are appended in first-read order; this is the list order that find_alt searches.
        record.alts.emplace_back(base, *finished);
    }
    return success();
}

}  // namespace

Result<PileupMetrics> PileupMetrics::create(pileup::Pileup pileup) {
    PileupMetrics record;
    record.pileup = std::move(pileup);
    MELTOVA_TRY(measure(record));
    return record;
}

// The record is measured in the vector's last slot. On failure it is popped, so the vector's size
// is restored.
Status PileupMetrics::create_at_end(pileup::Pileup pileup, std::vector<PileupMetrics>& records) {
    PileupMetrics& record = records.emplace_back();
    record.pileup = std::move(pileup);
    Status measured = measure(record);
    if (!measured.ok()) records.pop_back();
    return measured;
}

// The reference base returns ref_metrics even when no read showed it. Otherwise the result is the
// first alt with the base, or null.
const AlleleMetrics* PileupMetrics::allele(types::Base base) const noexcept {
    if (base == pileup.reference_base) return &ref_metrics;
    for (const Alt& alt : alts) {
        if (alt.base == base) return &alt.metrics;
    }
    return nullptr;
}

std::string debug_string(const PileupMetrics& metrics) {
    std::string alts;
    for (std::size_t i = 0; i < metrics.alts.size(); ++i) {
        if (i > 0) alts += ", ";
        alts += debug_string(metrics.alts[i]);
    }
    return fmt::format(
        "PileupMetrics {{ pileup: {}, pos_metrics: {}, pos_filters: {}, ref_metrics: {}, alts: [{}], tags: {} }}",
        pileup::debug_string(metrics.pileup), debug_string(metrics.pos_metrics), debug_string(metrics.pos_filters),
        debug_string(metrics.ref_metrics), alts, debug_string(metrics.tags));
}

}  // namespace meltova::metrics
