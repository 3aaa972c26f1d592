#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "random.hpp"

namespace meltova::sim {

// A first-order Markov chain over A, C, G, T with a given GC share and CpG observed/expected ratio. The dinucleotide
// table starts as the product of the base shares; the CpG deficit moves to CpA and TpG (the products of CpG
// deamination) and is taken from TpA, which keeps both base shares and strand symmetry:
//
//   F[C][G] -= d   F[C][A] += d   F[T][G] += d   F[T][A] -= d     with d = (1 - o/e) * P(C) * P(G)
//
// Thread safety: immutable after construction.
class BackgroundModel {
  public:
    BackgroundModel(double gc, double cpg_oe);

    // Appends `count` bases that continue the chain from the last base of `seq` (from the base shares after an N or
    // at the start).
    void append(std::string& seq, std::int64_t count, Rng& rng) const;

  private:
    // Cumulative transition rows for A, C, G, T and, last, the base shares.
    std::array<std::array<double, 4>, 5> cumulative_{};
};

// Base code 0..3 of A, C, G, T, 4 for anything else.
inline int base_code(char base) noexcept {
    switch (base) {
        case 'A':
            return 0;
        case 'C':
            return 1;
        case 'G':
            return 2;
        case 'T':
            return 3;
        default:
            return 4;
    }
}

inline constexpr std::array<char, 4> kBases = {'A', 'C', 'G', 'T'};

// The transition partner of a base (A<->G, C<->T).
inline char transition_of(char base) noexcept {
    switch (base) {
        case 'A':
            return 'G';
        case 'G':
            return 'A';
        case 'C':
            return 'T';
        case 'T':
            return 'C';
        default:
            return 'N';
    }
}

// The two transversion partners of a base.
inline std::array<char, 2> transversions_of(char base) noexcept {
    if (base == 'A' || base == 'G') return {'C', 'T'};
    return {'A', 'G'};
}

// A copy of `seq` with substitutions at `rate` per base (CpGs five times as often, mostly as transitions),
// and 1-3 base insertions and deletions at a fifteenth of that rate.
std::string mutate(const std::string& seq, double rate, Rng& rng);

}  // namespace meltova::sim
