#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "genome.hpp"
#include "sim_params.hpp"

namespace meltova::sim {

// One planted variant in VCF form: indels carry the anchor base before them and are left-aligned.
struct Variant {
    std::int64_t pos = 0;  // 0-based position of the first REF base
    std::string ref;
    std::vector<std::string> alts;
    std::array<std::uint8_t, 2> genotype{};  // allele on each haplotype: 0 is REF, i is alts[i - 1]

    bool is_snv() const { return ref.size() == 1 && alts.front().size() == 1; }
    std::int64_t end() const { return pos + static_cast<std::int64_t>(ref.size()); }
};

// Plants SNVs and indels on a contig, in position order, at least one base apart, never touching an N.
//
// SNV sites follow per-position weights: transversions 1, transitions alpha, plus an excess of (factor - 1) * alpha
// at CpG Cs and Gs and a matching total excess (times the gain balance) at TpG Ts and CpA As, whose transitions
// create a CpG. Alpha is set so that the expected Ti/Tv is the one asked for. Indels favour homopolymers and tandem
// repeats, where they add or remove whole units.
std::vector<Variant> plant_variants(const Contig& contig, const VariantParams& params, std::uint64_t seed);

}  // namespace meltova::sim
