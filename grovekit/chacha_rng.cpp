/*
 * Implements the seeded ChaCha generator. chacha_block runs double rounds over a 16-word state and
 * adds the input back. refill turns the next counter value into 16 words, which next_u32 and
 * next_u64 consume in order, and pcg32_key_from_seed expands a seed into the key. uniform_index
 * maps words onto [0, bound) by a widening multiply. shuffle spends one such draw on several
 * positions by splitting it into mixed-radix digits.
 */
#include "grovekit/chacha_rng.hpp"

#include <bit>

namespace grovekit {
namespace {

__extension__ using Uint128 = unsigned __int128;

// One ChaCha quarter round on four state words: add, xor, then rotate by 16, 12, 8 and 7.
void quarter_round(std::array<std::uint32_t, 16>& s, int a, int b, int c, int d) {
    s[a] += s[b];
    s[d] = std::rotl(s[d] ^ s[a], 16);
    s[c] += s[d];
    s[b] = std::rotl(s[b] ^ s[c], 12);
    s[a] += s[b];
    s[d] = std::rotl(s[d] ^ s[a], 8);
    s[c] += s[d];
    s[b] = std::rotl(s[b] ^ s[c], 7);
}

// The largest product bound * (bound + 1) * ... that fits in 32 bits, and how many factors it has.
struct Batch {
    std::uint32_t product;
    std::uint32_t count;
};

// Multiplies first, first + 1, ... while the product stays at most 2^32 - 1; both factors stay
// below 2^33, so the 64-bit product cannot overflow. For first = 2 this gives 2 * 3 * ... * 12 =
// 479001600 with count 11, because a further factor of 13 would exceed the limit. From 65536 on,
// count is 1.
Batch batch_for(std::uint32_t first) {
    std::uint64_t product = first;
    std::uint64_t next = std::uint64_t{first} + 1;
    while (product * next <= 0xFFFFFFFFull) {
        product *= next;
        ++next;
    }
    return {static_cast<std::uint32_t>(product), static_cast<std::uint32_t>(next - first)};
}

}  // namespace

std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 16>& input, int rounds) {
    std::array<std::uint32_t, 16> s = input;
    // Each pass is one column round and one diagonal round, so an odd `rounds` runs one round more
    // than asked.
    for (int round = 0; round < rounds; round += 2) {
        quarter_round(s, 0, 4, 8, 12);
        quarter_round(s, 1, 5, 9, 13);
        quarter_round(s, 2, 6, 10, 14);
        quarter_round(s, 3, 7, 11, 15);
        quarter_round(s, 0, 5, 10, 15);
        quarter_round(s, 1, 6, 11, 12);
        quarter_round(s, 2, 7, 8, 13);
        quarter_round(s, 3, 4, 9, 14);
    }
    // The input is added back word by word, so the result is not the bare permuted state.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] += input[i];
    return s;
}

std::array<std::uint32_t, 8> pcg32_key_from_seed(std::uint64_t seed) {
    constexpr std::uint64_t kMultiplier = 6364136223846793005ull;
    constexpr std::uint64_t kIncrement = 11634580027462260723ull;
    std::array<std::uint32_t, 8> key{};
    for (auto& word : key) {
        seed = seed * kMultiplier + kIncrement;
        // The state advances before each output, so even key word 0 comes from a stepped state
        // rather than from `seed` itself.
        const auto xorshifted = static_cast<std::uint32_t>(((seed >> 18) ^ seed) >> 27);
        word = std::rotr(xorshifted, static_cast<int>(seed >> 59));
    }
    return key;
}

ChaChaRng::ChaChaRng(const std::array<std::uint32_t, 8>& key) {
    // "expand 32-byte k"
    input_[0] = 0x61707865;
    input_[1] = 0x3320646e;
    input_[2] = 0x79622d32;
    input_[3] = 0x6b206574;
    for (std::size_t i = 0; i < key.size(); ++i) input_[4 + i] = key[i];
    // Words 12-13 are the 64-bit block counter, 14-15 the stream number: all start at 0.
}

void ChaChaRng::refill() {
    block_ = chacha_block(input_, kRounds);
    // The block counter spans words 12 and 13: a wrap of word 12 carries into word 13.
    if (++input_[12] == 0) ++input_[13];
    next_word_ = 0;
}

std::uint32_t ChaChaRng::next_u32() {
    // next_word_ starts at 16, so the first draw computes block 0 and leaves counter 1 for the
    // next refill.
    if (next_word_ == block_.size()) refill();
    return block_[next_word_++];
}

std::uint64_t ChaChaRng::next_u64() {
    const std::uint64_t low = next_u32();
    const std::uint64_t high = next_u32();
    return low | (high << 32);
}

std::uint64_t ChaChaRng::uniform_index(std::uint64_t bound) {
    if (bound <= 0xFFFFFFFFull) {
        const auto m = static_cast<std::uint32_t>(bound);
        const std::uint64_t product = std::uint64_t{next_u32()} * m;
        auto index = static_cast<std::uint32_t>(product >> 32);
        const auto low = static_cast<std::uint32_t>(product);
        // Only when low > 2^32 - m can the next word's high half, at most m - 1, carry into index.
        // For m = 3 that means a low of 2^32 - 2 or 2^32 - 1; with low = 2^32 - 2, a second high
        // half of 2 reaches 2^32 and adds one. For m = 1 the test never holds, so exactly one word
        // is drawn.
        if (low > 0u - m) {
            const auto carry_in = static_cast<std::uint32_t>((std::uint64_t{next_u32()} * m) >> 32);
            if (std::uint64_t{low} + carry_in >= (1ull << 32)) ++index;
        }
        return index;
    }
    const Uint128 product = Uint128{next_u64()} * bound;
    auto index = static_cast<std::uint64_t>(product >> 64);
    const auto low = static_cast<std::uint64_t>(product);
    if (low > 0ull - bound) {
        const auto carry_in = static_cast<std::uint64_t>((Uint128{next_u64()} * bound) >> 64);
        if (Uint128{low} + carry_in >= (Uint128{1} << 64)) ++index;
    }
    return index;
}

void ChaChaRng::shuffle(std::span<std::uint32_t> values) {
    if (values.size() < 2) return;
    std::uint32_t chunk = 0;
    std::uint32_t remaining = 0;  // positions still to take from `chunk`
    for (std::size_t i = 1; i < values.size(); ++i) {
        const auto range = static_cast<std::uint32_t>(i + 1);
        // A batch starts at range i + 1; e.g. at i = 1, one draw below 479001600 serves positions
        // 1 to 11, whose ranges are 2 to 12.
        if (remaining == 0) {
            const Batch batch = batch_for(range);
            chunk = static_cast<std::uint32_t>(uniform_index(batch.product));
            remaining = batch.count;
        }
        std::uint32_t j;
        // The last position of a batch takes what is left of chunk, which is already below its
        // range; each earlier position peels off the low digit.
        if (--remaining == 0) {
            j = chunk;
        } else {
            j = chunk % range;
            chunk /= range;
        }
        std::swap(values[i], values[j]);
    }
}

}  // namespace grovekit
