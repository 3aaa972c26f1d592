#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace meltova::metrics {

// The Shannon entropy (bits, 0 to 2) of the base composition of a segment's reference bytes in a window of up to
// 101 bytes centred on a position (50 each side, clipped to the bytes). Asked for increasing positions, the window
// moves by counting only the bytes that enter and leave it; a jump past the current window recounts.
//
//   bytes  A C G T ... (i - 50) ... [i] ... (i + 50) ...      A/a, C/c, G/g, T/t, anything else
//
// Bytes other than the four bases count towards the window size only.
//
// Ownership: borrows the bytes, which must outlive it. Thread safety: belongs to one worker.
class SlidingEntropy {
  public:
    explicit SlidingEntropy(std::span<const std::uint8_t> bases) noexcept : bases_(bases) {}

    // The entropy of the window around `index`; 0.0 for an empty window (an index past the bytes).
    double entropy_at(std::size_t index) noexcept;

    static constexpr std::size_t kFlank = 50;

  private:
    void add(std::size_t from, std::size_t to) noexcept;
    void remove(std::size_t from, std::size_t to) noexcept;

    std::span<const std::uint8_t> bases_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    std::array<std::uint64_t, 5> counts_{};  // A, C, G, T, other
    bool counted_ = false;
};

}  // namespace meltova::metrics
