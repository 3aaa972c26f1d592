#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "meltova-types/codec/codec.hpp"
#include "meltova-types/probability.hpp"
#include "metrics/genotype_tag.hpp"
#include "utils/result.hpp"

namespace meltova::variant_calling {
class ErrorModel;
}

namespace meltova::metrics {

// The genotype estimate of a position. `likelihood` is one minus the support of the chosen genotype, `confidence`
// one minus the margin by which the chosen model beats the other; the VCF output writes -10·log10 of each.
//
// Thread safety: a value type.
struct EstimatedGenotype {
    GenotypeTag genotype;
    types::Probability likelihood;
    types::Probability confidence;

    // The estimate from `ref_count` reference and `alt_count` allele reads, for allele number `allele` (non-zero):
    // a 50/50 binomial test for a heterozygote against the chance that the minority count are sequencing errors at
    // the model's rate. Errors: "No ref or alt read counts, cannot compute likelihood", "Error rate too small,
    // cannot calculate likelihood", and the probability error of an intermediate value out of [0, 1].
    static Result<EstimatedGenotype> calculate_for_alt(std::uint64_t ref_count, std::uint64_t alt_count,
                                                       std::uint8_t allele,
                                                       const variant_calling::ErrorModel& error_model);

    friend bool operator==(const EstimatedGenotype&, const EstimatedGenotype&) = default;
};

// The genotype of a position from the estimates of its called alleles, in allele order (reordered in place). Two or
// more: ordered by support (one minus the likelihood), best supported first (stable); the first two make an `AltHet`
// with the mean likelihood and confidence when both are `RefHet` and the second has above 0.8 of the first's
// support, one is `RefHet` and the other `HomAlt` with a support ratio above 0.5 (or undefined), or both are
// `HomAlt`; otherwise the first stands alone. None for no estimates.
std::optional<EstimatedGenotype> choose_estimate(std::span<EstimatedGenotype> estimates);

// "EstimatedGenotype { genotype: RefHet(1), likelihood: Probability(0.1), confidence: Probability(0.2) }".
std::string debug_string(const EstimatedGenotype& estimate);

}  // namespace meltova::metrics

template <>
struct meltova::mpk::Codec<meltova::metrics::EstimatedGenotype> {
    using T = meltova::metrics::EstimatedGenotype;
    static constexpr std::string_view expecting = "struct EstimatedGenotype";
    static constexpr auto fields =
        std::make_tuple(mpk::field("genotype", &T::genotype), mpk::field("likelihood", &T::likelihood),
                        mpk::field("confidence", &T::confidence));
};
