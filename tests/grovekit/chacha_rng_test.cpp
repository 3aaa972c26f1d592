/*
 * Checks the ChaCha generator against two kinds of expectation: one twenty-round block written
 * inline, and vectors printed by a Python script whose path comes from GROVEKIT_REFERENCE_SCRIPT.
 * reference() runs that script once and parses its output into named vectors, and vector_named()
 * looks one up. Each test then compares C++ output with the vector of the same name: block words,
 * key words, 32- and 64-bit draws, bounded indices, bootstrap weights and shuffles. Every stream
 * starts from a fixed seed, so the sequences can be reproduced.
 */
#include "grovekit/chacha_rng.hpp"

#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grovekit/utils.hpp"

namespace grovekit {
namespace {

// The vectors printed by the independent Python implementation, by name ("u32 42", "shuffle 13", ...).
const std::map<std::string, std::vector<std::uint64_t>>& reference() {
    // A function-local static, so the script runs at most once per test binary and later calls
    // share the parsed map. When popen fails, the map stays empty and every lookup then fails its
    // expectation.
    static const auto vectors = [] {
        std::map<std::string, std::vector<std::uint64_t>> parsed;
        const std::string command = std::string("/usr/bin/python3 ") + GROVEKIT_REFERENCE_SCRIPT;
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        if (!pipe) return parsed;
        // The whole output is read before parsing; fread returns 0 at end of stream, which ends
        // the loop.
        std::string output;
        char buffer[65536];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, got);
        std::istringstream lines(output);
        std::string line;
        // Each line is a name followed by decimal numbers, all parsed as 64-bit unsigned so 32-
        // and 64-bit draws share one type. For example, the line "u32 42 7 9" gives the key "u32
        // 42" and the vector {7, 9}.
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string name;
            std::string word;
            words >> name;
            // Names of two words: a kind and its argument.
            if (name != "block12") {
                words >> word;
                name += " " + word;
            }
            std::vector<std::uint64_t> numbers;
            while (words >> word) numbers.push_back(std::stoull(word));
            // emplace leaves an existing entry in place, so when a name repeats the first line
            // wins.
            parsed.emplace(name, std::move(numbers));
        }
        return parsed;
    }();
    return vectors;
}

// EXPECT_NE records the failure but lets the test go on, and the static empty vector gives the
// caller something valid to compare or loop over.
const std::vector<std::uint64_t>& vector_named(const std::string& name) {
    static const std::vector<std::uint64_t> empty;
    const auto it = reference().find(name);
    EXPECT_NE(it, reference().end()) << "the reference script printed no vector " << name;
    return it == reference().end() ? empty : it->second;
}

// Four constant words come first, then words 4 to 11 pack the bytes 0 to 31 little-endian, four
// per word. For i = 1, b = 4 and the word is 0x07060504.
std::array<std::uint32_t, 16> rfc_input() {
    std::array<std::uint32_t, 16> state{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    for (std::uint32_t i = 0; i < 8; ++i) {
        const std::uint32_t b = 4 * i;
        state[4 + i] = b | (b + 1) << 8 | (b + 2) << 16 | (b + 3) << 24;
    }
    // Words 12 to 15 are set to fixed values, and the expected blocks below depend on each of
    // them.
    state[12] = 1;
    state[13] = 0x09000000;
    state[14] = 0x4a000000;
    state[15] = 0;
    return state;
}

TEST(ChaChaBlock, MatchesThePublishedTwentyRoundVector) {
    const std::array<std::uint32_t, 16> expected{0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3, 0xc7f4d1c7, 0x0368c033,
                                                 0x9aaa2204, 0x4e6cd4c3, 0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                                                 0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
    EXPECT_EQ(chacha_block(rfc_input(), 20), expected);
}

// The same input at 12 rounds has no inline vector, so it is checked against the script's
// "block12" line; its words are widened to 64 bits to match the parsed type.
TEST(ChaChaBlock, MatchesTheReferenceWithTwelveRounds) {
    const auto block = chacha_block(rfc_input(), 12);
    EXPECT_EQ(std::vector<std::uint64_t>(block.begin(), block.end()), vector_named("block12"));
}

class SeededStream : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(SeededStream, KeyWordsAndDrawsMatchTheReference) {
    const std::uint64_t seed = GetParam();
    const auto key = pcg32_key_from_seed(seed);
    EXPECT_EQ(std::vector<std::uint64_t>(key.begin(), key.end()), vector_named("key " + std::to_string(seed)));

    const auto& words = vector_named("u32 " + std::to_string(seed));
    ChaChaRng rng = ChaChaRng::from_seed(seed);
    for (std::size_t i = 0; i < words.size(); ++i) EXPECT_EQ(rng.next_u32(), words[i]) << "word " << i;

    const auto& wide = vector_named("u64 " + std::to_string(seed));
    // Reseeding restarts the stream, because the 32-bit loop above has already advanced rng.
    rng = ChaChaRng::from_seed(seed);
    for (std::size_t i = 0; i < wide.size(); ++i) EXPECT_EQ(rng.next_u64(), wide[i]) << "draw " << i;
}

// The seeds include both ends of the 64-bit range.
INSTANTIATE_TEST_SUITE_P(Seeds, SeededStream, ::testing::Values(0ull, 1ull, 42ull, 18446744073709551615ull));

TEST(UniformIndex, MatchesTheReferenceForNarrowAndWideBounds) {
    // The bounds sit on and around 2^31 and 2^32, just past 2^63 and at the 64-bit maximum, so
    // bounds that fit in 32 bits and bounds that need more are both drawn.
    const std::uint64_t bounds[] = {1,
                                    2,
                                    3,
                                    7,
                                    1000,
                                    20000,
                                    479001600,
                                    4294967295ull,
                                    4294967294ull,
                                    1ull << 31,
                                    3ull << 30,
                                    1ull << 32,
                                    (1ull << 32) + 1,
                                    1000000000000000ull,
                                    18446744073709551615ull,
                                    (1ull << 63) + 12345};
    for (const std::uint64_t bound : bounds) {
        const auto& expected = vector_named("index " + std::to_string(bound));
        // A fresh stream for each bound, so each bound's vector does not depend on the bounds
        // before it.
        ChaChaRng rng = ChaChaRng::from_seed(7);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(rng.uniform_index(bound), expected[i]) << "bound " << bound << ", draw " << i;
        }
    }
}

TEST(SampleWeights, MatchTheReferenceBootstrapCounts) {
    for (const std::size_t n : {1, 10, 1000}) {
        ChaChaRng rng = ChaChaRng::from_seed(11);
        const auto counts = sample_weights(n, rng);
        EXPECT_EQ(std::vector<std::uint64_t>(counts.begin(), counts.end()),
                  vector_named("weights " + std::to_string(n)));
    }
}

TEST(BatchedShuffle, MatchesTheReferenceAndDrawsTheSameNumberOfWords) {
    for (const std::size_t n : {0, 1, 2, 3, 12, 13, 14, 55, 300, 70000}) {
        ChaChaRng rng = ChaChaRng::from_seed(3);
        std::vector<std::uint32_t> values(n);
        std::iota(values.begin(), values.end(), 0u);
        rng.shuffle(values);
        std::vector<std::uint64_t> got(values.begin(), values.end());
        // One extra word after the shuffle matches the reference only if the shuffle consumed
        // exactly as many words as the script's did, including for n = 0.
        got.push_back(rng.next_u32());
        EXPECT_EQ(got, vector_named("shuffle " + std::to_string(n))) << "length " << n;
    }
}

}  // namespace
}  // namespace grovekit
