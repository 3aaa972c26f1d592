#pragma once

#include <filesystem>
#include <string>

#include "support/command.hpp"

namespace meltova::test_support {

// Makes a simulated TAPS sample in `dir` with meltova-sim and `options` (genome size, contigs, seed, ...): ref.fa,
// truth.bam and truth.vcf.gz with their indexes, and the simulator's other outputs. The outcome carries the
// simulator's standard error. A suite makes its sample once, in `SetUpTestSuite`, and its tests share it.
CommandResult simulate_sample(const std::filesystem::path& dir, const std::string& options);

}  // namespace meltova::test_support
