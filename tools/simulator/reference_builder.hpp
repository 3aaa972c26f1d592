#pragma once

#include <cstdint>
#include <vector>

#include "genome.hpp"
#include "repeat_family.hpp"
#include "sim_params.hpp"

namespace meltova::sim {

// The dispersed repeat families shared by all contigs: the short families first, then the long ones.
struct RepeatLibrary {
    std::vector<RepeatFamily> short_families;
    std::vector<RepeatFamily> long_families;
};

RepeatLibrary make_repeat_library(const GenomeParams& params, std::uint64_t seed);

// Contig lengths summing to the genome size, falling gently from the first contig to the last.
std::vector<std::int64_t> contig_lengths(const GenomeParams& params);

// Builds one contig: background chain in isochores of varying GC, with CpG islands, repeat copies, homopolymers,
// tandem repeats and N gaps placed by independent spacing processes. Depends only on its arguments.
Contig build_contig(std::string name, std::int64_t length, const GenomeParams& params, const RepeatLibrary& repeats,
                    std::uint64_t seed);

}  // namespace meltova::sim
