/*
 * Keeps base counts for a moving window over the reference bytes and turns them into Shannon
 * entropy: a byte table picks each byte's slot, and `entropy_at` clips the window, then recounts
 * it or applies only the bytes that left and entered since the previous call.
 */
#include "metrics/sliding_entropy.hpp"

#include <algorithm>
#include <cmath>

namespace meltova::metrics {

namespace {

constexpr std::size_t kA = 0;
constexpr std::size_t kC = 1;
constexpr std::size_t kG = 2;
constexpr std::size_t kT = 3;
constexpr std::size_t kOther = 4;

// Every byte but the eight letters falls in `kOther`, so it adds to the total but never adds an
// entropy term.
constexpr std::array<std::uint8_t, 256> make_slots() {
    std::array<std::uint8_t, 256> slots{};
    slots.fill(kOther);
    slots['A'] = slots['a'] = kA;
    slots['C'] = slots['c'] = kC;
    slots['G'] = slots['g'] = kG;
    slots['T'] = slots['t'] = kT;
    return slots;
}

constexpr std::array<std::uint8_t, 256> kSlots = make_slots();

}  // namespace

void SlidingEntropy::add(std::size_t from, std::size_t to) noexcept {
    for (std::size_t i = from; i < to; ++i) ++counts_[kSlots[bases_[i]]];
}

void SlidingEntropy::remove(std::size_t from, std::size_t to) noexcept {
    for (std::size_t i = from; i < to; ++i) {
        std::uint64_t& count = counts_[kSlots[bases_[i]]];
        if (count > 0) --count;
    }
}

double SlidingEntropy::entropy_at(std::size_t index) noexcept {
    const std::size_t size = bases_.size();
    const std::size_t start = std::min(index > kFlank ? index - kFlank : 0, size);
    // With 1000 bytes, index 10 gives [0, 61) and index 500 gives [450, 551); the window is empty
    // only once index - 50 reaches 1000.
    const std::size_t end = index < size ? std::min(index + kFlank + 1, size) : size;

    // A first call or a disjoint window recounts from zero; otherwise the trims and extensions
    // touch only the differing bytes, in either direction.
    if (!counted_ || start >= end_ || end <= start_) {
        counts_.fill(0);
        add(start, end);
    } else {
        if (start > start_) remove(start_, start);
        if (end < end_) remove(end, end_);
        if (end > end_) add(end_, end);
        if (start < start_) add(start, start_);
    }
    start_ = start;
    end_ = end;
    counted_ = true;

    std::uint64_t total = 0;
    for (const std::uint64_t count : counts_) total += count;
    if (total == 0) return 0.0;
    double entropy = 0.0;
    for (const std::size_t base : {kC, kT, kA, kG}) {
        if (counts_[base] == 0) continue;
        // Window ACGN: total 4, p = 0.25 for A, C and G, so 3 × 0.5 = 1.5 bits.
        const double p = static_cast<double>(counts_[base]) / static_cast<double>(total);
        entropy -= p * std::log2(p);
    }
    return entropy;
}

}  // namespace meltova::metrics
