#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace grovekit {

// The ChaCha block function over a 16-word input state with `rounds` rounds (an even number): the permuted state
// added word by word to the input.
std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 16>& input, int rounds);

// The 32-byte key made from a 64-bit seed by eight PCG32 steps, one key word per step.
std::array<std::uint32_t, 8> pcg32_key_from_seed(std::uint64_t seed);

// The seeded generator of training: ChaCha with 12 rounds, block counter and stream number starting at 0, giving
// 32-bit words in block order. A 64-bit draw joins two consecutive words, the first as the low half. Every draw
// method here is fixed: training reproduces its forests from these streams.
//
// Thread safety: one generator per thread; distinct generators are independent.
class ChaChaRng {
  public:
    static constexpr int kRounds = 12;

    explicit ChaChaRng(const std::array<std::uint32_t, 8>& key);
    static ChaChaRng from_seed(std::uint64_t seed) { return ChaChaRng(pcg32_key_from_seed(seed)); }

    std::uint32_t next_u32();
    std::uint64_t next_u64();

    // A uniform index in [0, bound) for bound >= 1, by multiplication with one word and, near a boundary, a second
    // word that decides the carry (64-bit words and 128-bit products for bounds of 2^32 or more).
    std::uint64_t uniform_index(std::uint64_t bound);

    // Shuffles `values` by swapping position i with a uniform j in [0, i] for i = 1, 2, ...; the j of several
    // consecutive positions come from one draw below the product of their ranges. Draws nothing for fewer than two
    // values.
    void shuffle(std::span<std::uint32_t> values);

  private:
    void refill();

    std::array<std::uint32_t, 16> input_{};
    std::array<std::uint32_t, 16> block_{};
    unsigned next_word_ = 16;
};

}  // namespace grovekit
