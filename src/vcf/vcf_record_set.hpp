#pragma once

#include <optional>
#include <span>

#include <boost/container/small_vector.hpp>

#include "call/record_filters/record_filters.hpp"
#include "call/variant_calling/error_model.hpp"
#include "metrics/estimated_genotype.hpp"
#include "metrics/pileup_metrics.hpp"
#include "utils/result.hpp"
#include "vcf/record.hpp"

namespace meltova::vcf_record {

// The genotype estimate of a position (metrics, ML threshold, error model); nothing when none can be made.
using GenotypeEstimator = std::optional<metrics::EstimatedGenotype> (*)(const metrics::PileupMetrics& metrics,
                                                                        std::optional<double> ml_threshold,
                                                                        const variant_calling::ErrorModel& model);

// The alternative alleles a record is made of, in record order; they point into the position's `alts`.
using AltRefs = boost::container::small_vector<const metrics::Alt*, 4>;

// The VCF records of one position: the main record, whose ALT alleles are the alleles called as real variants,
// then one extra record per methylation-evidence allele and per read-error allele, in that order.
//
// Ownership: borrows the position's metrics, which must outlive the use of its records. Thread safety: a value
// type.
class VcfRecordSet {
  public:
    using Records = boost::container::small_vector<const Record*, 3>;

    const Record& main() const noexcept { return main_; }
    const metrics::PileupMetrics& metrics() const noexcept { return *metrics_; }
    const boost::container::small_vector<Record, 2>& extras() const noexcept { return extras_; }

    // Makes the set the records of `metrics` (see `to_vcf_records`), reusing the records it held; after a failure
    // the set holds no position.
    Status assign(const metrics::PileupMetrics& metrics, std::optional<double> ml_threshold,
                  const variant_calling::ErrorModel& error_model, GenotypeEstimator estimate_genotype);

    // The records to write, in writing order, as the record filters scope the position's tags: none, the main
    // record, or the main record then the extras.
    Records to_vec(const record_filters::RecordFilters& filters) const;

  private:
    Record main_;
    const metrics::PileupMetrics* metrics_ = nullptr;
    boost::container::small_vector<Record, 2> extras_;
};

// The QUAL written for a Phred value: 99 at or above 99, 0 at or below the smallest normal double and for NaN,
// otherwise rounded half away from zero.
std::int32_t qual_from_phred(double phred) noexcept;
// -10 log10(1 - score), as a QUAL.
std::int32_t ml_qual(double score) noexcept;

// Sets `info` to the INFO values of a record made of the reference allele and `alts`.
void build_info(const metrics::PileupMetrics& metrics, std::span<const metrics::Alt* const> alts, Info& info);

// Sets `format` to the FORMAT values of the one sample of a record made of the reference allele and `alts`. The
// genotype is estimated anew with the Novaseq6000 error model, whatever the run's model. Fails only when a two-allele
// genotype names the same record allele twice (a program error).
Status build_format(const metrics::PileupMetrics& metrics, std::span<const metrics::Alt* const> alts,
                    bool methylation_evidence, std::optional<double> ml_threshold, GenotypeEstimator estimate_genotype,
                    Format& format);

// The estimate of the position's own genotype (`PileupMetrics::estimate_genotype`).
std::optional<metrics::EstimatedGenotype> estimate_genotype(const metrics::PileupMetrics& metrics,
                                                            std::optional<double> ml_threshold,
                                                            const variant_calling::ErrorModel& model);

// The records of one position. `ml_threshold` is passed to the genotype estimate and adds "low_ml_score" to extra
// records scored below it (or not scored); `error_model` gives the main QUAL when no real variant has a score.
// Errors: "Alt {base} at position {pos} is Uncalled - this should not happen" (pos 0-based), "Failed to compute
// QUAL from error rate", and the genotype failure of `build_format`. A writer of many positions keeps one set and
// calls `VcfRecordSet::assign` instead.
Result<VcfRecordSet> to_vcf_records(const metrics::PileupMetrics& metrics, std::optional<double> ml_threshold,
                                    const variant_calling::ErrorModel& error_model,
                                    GenotypeEstimator estimate_genotype);

}  // namespace meltova::vcf_record
