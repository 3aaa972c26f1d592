#pragma once

#include <cstdint>

#include "sim_params.hpp"
#include "utils/result.hpp"

namespace meltova::sim {

// Totals of one simulation, for the closing summary.
struct SimulationSummary {
    std::int64_t contigs = 0;
    std::int64_t reference_bases = 0;
    std::int64_t snvs = 0;
    std::int64_t indels = 0;
    std::int64_t cpgs = 0;
    std::int64_t denovo_cpgs = 0;
    std::uint64_t read_pairs = 0;
    std::uint64_t duplicate_pairs = 0;
    int threads = 0;
};

// Runs a whole simulation into params.out_dir. The reference, variants and methylation are built per contig and the
// reads per fixed-length chunk, each from its own random stream, so the outputs are byte-identical for one seed
// whatever the thread count.
Result<SimulationSummary> run_simulation(const SimParams& params);

}  // namespace meltova::sim
