#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "genome.hpp"
#include "haplotype.hpp"
#include "sim_params.hpp"

namespace meltova::sim {

// Methylation levels are stored in steps of 1/250, which three decimals print exactly.
inline constexpr int kLevelSteps = 250;
inline constexpr std::uint8_t kNotCpg = 255;

// One CpG of the sample in reference coordinates, with its level on each strand of each haplotype (kNotCpg where
// the haplotype has no CpG here).
struct CpgSite {
    std::int64_t c_ref = 0;     // reference position of the C
    std::int64_t g_ref = 0;     // reference position of the G (c_ref + 1 unless a deletion lies between)
    bool in_reference = false;  // the reference has this CpG; otherwise a variant created it (de novo)
    std::array<std::uint8_t, 2> top{kNotCpg, kNotCpg};     // level of the top-strand C, per haplotype
    std::array<std::uint8_t, 2> bottom{kNotCpg, kNotCpg};  // level of the bottom-strand C (opposite the G)
};

// The methylation of one contig.
struct MethylationMap {
    // Per haplotype position: the level of the top-strand C at the C of a CpG, of the bottom-strand C at its G,
    // kNotCpg elsewhere (unmethylated).
    std::array<std::vector<std::uint8_t>, 2> levels;
    // Every CpG whose two bases have reference positions, sorted by position.
    std::vector<CpgSite> sites;
};

// Draws the methylation of a contig. The contig is cut into domains (each CpG island is one) of one state: high,
// intermediate or low, or allele-specific (high on one haplotype, low on the other). A CpG's level is drawn around
// its domain's centre and shared by the haplotypes that carry it; both strands get the same level except at
// hemimethylated sites. De novo CpGs and CpGs inside insertions draw from their domain like their neighbours.
MethylationMap assign_methylation(const Contig& contig, const std::array<Haplotype, 2>& haplotypes,
                                  const MethylationParams& params, std::uint64_t seed);

}  // namespace meltova::sim
