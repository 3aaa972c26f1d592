#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "call/pileup/pileup.hpp"
#include "meltova-types/codec/codec.hpp"
#include "metrics/allele_metrics.hpp"
#include "metrics/alt.hpp"
#include "metrics/filters.hpp"
#include "metrics/position_metrics.hpp"
#include "metrics/record_tags.hpp"
#include "metrics/small_list.hpp"
#include "utils/result.hpp"

namespace meltova::variant_calling {
class ErrorModel;
}

namespace meltova::metrics {

// The alternative alleles of a position in order of their first read, two held inline.
using Alts = SmallList<Alt, 2>;

// The record of one reference position, from the metrics stage to the writers: the pileup, position-level
// metrics and results, the position's filters, the reference allele's metrics, the alternative alleles with their
// scores, filters and calls, and the output tags. The field order is also the serialised order (an array of six,
// or a map keyed by field name).
//
// The constructor makes the record complete: the fields of the later stages (entropy, genotype, strand counts,
// methylation call, de novo partner kind, filters, scores, calls, tags) hold their initial values until each stage
// fills its own.
//
// Ownership: owns everything in it except the pileup's reads, which copies share. Moves by value between stages
// and threads.
//
// Thread safety: a value type.
struct PileupMetrics {
    pileup::Pileup pileup;
    PositionMetrics pos_metrics;
    Filters pos_filters;
    AlleleMetrics ref_metrics;
    Alts alts;
    RecordTags tags;

    PileupMetrics() = default;
    // Moves never throw (the alternatives' small list only moves elements or steals its buffer), so that vectors of
    // records move them when they grow instead of copying.
    PileupMetrics(const PileupMetrics&) = default;
    PileupMetrics(PileupMetrics&&) noexcept = default;
    PileupMetrics& operator=(const PileupMetrics&) = default;
    PileupMetrics& operator=(PileupMetrics&&) noexcept = default;
    ~PileupMetrics() = default;
    // `pos_metrics` as made by its five-value constructor and `alts` as made by `Alt(base, metrics)`: the record
    // then holds every later field at its initial value.
    PileupMetrics(pileup::Pileup pileup, PositionMetrics pos_metrics, AlleleMetrics ref_metrics, Alts alts)
        : pileup(std::move(pileup)),
          pos_metrics(std::move(pos_metrics)),
          ref_metrics(ref_metrics),
          alts(std::move(alts)) {}

    // The record of a position from one pass over its reads: position depth, quality root mean squares and
    // mapping-quality-0 count over all reads, the CpG kind, the reference allele's metrics (all zero at a reference
    // N) and one `Alt` per distinct non-N, non-reference base in order of its first read. Allocates nothing per
    // read. Fails only on broken invariants, under "Failed to compute allele metrics for reference" or "... for alt".
    static Result<PileupMetrics> create(pileup::Pileup pileup);
    // The same record built where it is to stay, at the end of `records`, instead of moved there. A failure leaves
    // `records` as it was.
    static Status create_at_end(pileup::Pileup pileup, std::vector<PileupMetrics>& records);

    // The metrics of `base`: the reference allele's when it is the reference base (N included), else those of the
    // first alternative with that base, else none.
    const AlleleMetrics* allele(types::Base base) const noexcept;

    // The genotype of the position from its read counts under `error_model`, counting only alleles called
    // `RealVariant` and, with a `threshold`, scored at least that. An allele whose counted reads could, on one strand,
    // be reads of another such allele is counted on the other strand alone. Without such alleles the strand counts
    // give a `HomRef` estimate; none when nothing can be estimated. Never fails: an allele whose estimate fails is
    // left out, with a debug log line.
    std::optional<EstimatedGenotype> estimate_genotype(std::optional<double> threshold,
                                                       const variant_calling::ErrorModel& error_model) const;

    friend bool operator==(const PileupMetrics&, const PileupMetrics&) = default;
};

// "PileupMetrics { pileup: Pileup { ... }, pos_metrics: ..., pos_filters: ..., ref_metrics: ..., alts: [...],
// tags: ... }".
std::string debug_string(const PileupMetrics& metrics);

}  // namespace meltova::metrics

template <>
struct meltova::mpk::Codec<meltova::metrics::PileupMetrics> {
    using T = meltova::metrics::PileupMetrics;
    static constexpr std::string_view expecting = "struct PileupMetrics";
    static constexpr auto fields =
        std::make_tuple(mpk::field("pileup", &T::pileup), mpk::field("pos_metrics", &T::pos_metrics),
                        mpk::field("pos_filters", &T::pos_filters), mpk::field("ref_metrics", &T::ref_metrics),
                        mpk::field("alts", &T::alts), mpk::field("tags", &T::tags));
};
