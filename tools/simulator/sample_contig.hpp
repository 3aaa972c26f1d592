#pragma once

#include <array>
#include <vector>

#include "genome.hpp"
#include "haplotype.hpp"
#include "methylation_model.hpp"
#include "variant_planter.hpp"

namespace meltova::sim {

// Everything true about one contig of the simulated sample.
struct SampleContig {
    Contig contig;
    std::vector<Variant> variants;
    std::array<Haplotype, 2> haplotypes;
    MethylationMap methylation;
};

}  // namespace meltova::sim
