#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "hts_fixture.hpp"

namespace meltova::testing {

// A 300-base chr1 with 20 directional TAPS read pairs over [50, 150) (BAM and FASTA in `dir`):
//
//   100-101  a CpG methylated on 8 of 10 top and 6 of 10 bottom molecules
//   110      no CpG, no variant
//   120-121  an unmethylated CpG
//   140-141  an unmethylated CpG whose C carries a heterozygous C>T variant (5 of 10 molecules per strand)
struct SimulatedTaps {
    std::string reference;
    std::string fasta;
    std::string bam;
};
// With `extra_t`, the first top-strand read also carries a T at that position (a read error outside the CpGs).
SimulatedTaps write_simulated_taps(const TempDir& dir, std::optional<std::size_t> extra_t = std::nullopt);

}  // namespace meltova::testing
