#pragma once

#include <string>

#include "meltova-types/codec/codec.hpp"
#include "meltova-types/probability.hpp"
#include "metrics/genotype_tag.hpp"

namespace meltova::metrics {

// The genotype estimate of a position. `likelihood` is one minus the support of the chosen genotype, `confidence`
// one minus the margin by which the chosen model beats the other; the VCF output writes -10·log10 of each.
//
// Thread safety: a value type.
struct EstimatedGenotype {
    GenotypeTag genotype;
    types::Probability likelihood;
    types::Probability confidence;

    friend bool operator==(const EstimatedGenotype&, const EstimatedGenotype&) = default;
};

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
