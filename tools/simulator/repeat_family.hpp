#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "random.hpp"

namespace meltova::sim {

// A dispersed repeat family: one element and subfamilies derived from it at divergences spread over
// [min, max - private]. A copy is a subfamily element with private mutations on top, so copies of one subfamily are
// nearly identical (the source of low mapping qualities) while their divergence from the family element stays
// within [min, max].
//
// Thread safety: immutable after generation.
class RepeatFamily {
  public:
    struct Options {
        std::int64_t length = 300;
        double gc = 0.5;
        double cpg_oe = 0.5;
        std::int64_t subfamilies = 4;
        double divergence_min = 0.02;
        double divergence_max = 0.15;
        double private_divergence = 0.01;
        double truncated_fraction = 0.2;  // share of copies that keep only a 3' part of the element
    };

    static RepeatFamily generate(std::string name, const Options& options, Rng& rng);

    // A new copy with a poly-A tail, in either orientation; `label` receives "name/subfamily:divergence".
    std::string make_copy(Rng& rng, std::string& label) const;

    const std::string& name() const { return name_; }

  private:
    std::string name_;
    Options options_;
    std::vector<std::string> subfamilies_;
    std::vector<double> divergences_;
};

}  // namespace meltova::sim
