#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace meltova::pileup {

// Finds the reads of one pileup column that share a name (the two mates of a pair). Up to `linear_threshold` reads
// per column it scans a list of 32-bit name keys (the last four name bytes) and compares full names only on a key
// match; above it, it uses an open-addressing hash table of the names. Both modes give the same answers.
//
//   see("r1", 0) -> none     see("r2", 1) -> none     see("r1", 2) -> 0     see("r1", 3) -> 0 (the first one)
//
// Names are borrowed from the column's records and valid only until the next `prepare`; the storage is kept and
// reused from column to column, so a column allocates nothing once the buffer has grown to the column depth.
//
// Thread safety: belongs to one worker.
class NameBuffer {
  public:
    explicit NameBuffer(std::uint64_t linear_threshold) : linear_threshold_(linear_threshold) {}

    // Starts a column that may hold `reads` reads: picks the mode and empties the buffer.
    void prepare(std::size_t reads);
    // Registers the name of the read at `index` (indices 0, 1, 2, ... in order) and returns the index of the first
    // earlier read of the column with the same name, if any.
    std::optional<std::size_t> see(std::string_view name, std::size_t index);
    // The same with the name's `std::hash`, worked out by the caller.
    std::optional<std::size_t> see(std::string_view name, std::size_t hash, std::size_t index);

    bool hash_mode() const noexcept { return hash_mode_; }
    std::uint64_t linear_threshold() const noexcept { return linear_threshold_; }

  private:
    struct Slot {
        std::size_t hash = 0;
        std::uint32_t index = 0;
        std::uint32_t generation = 0;  // the slot is empty unless it equals the buffer's generation
    };

    static std::uint32_t key(std::string_view name) noexcept;
    std::optional<std::size_t> find_or_insert(std::string_view name, std::size_t hash, std::size_t index);
    void grow();

    std::uint64_t linear_threshold_;
    bool hash_mode_ = false;
    std::vector<std::uint32_t> keys_;      // linear mode: the key of each read's name
    std::vector<std::string_view> names_;  // both modes: each read's name
    std::vector<Slot> slots_;              // hash mode: the table, of which the first `mask_ + 1` slots are in use
    std::size_t mask_ = 0;
    std::uint32_t generation_ = 0;
};

// The overlapping-mate bookkeeping of columns read without per-record state (see `MateGroups` for those with it):
// empty when overlapping mates are kept, else one `NameBuffer`.
//
// Thread safety: belongs to one worker.
class NameCollector {
  public:
    NameCollector() = default;  // keeps overlapping mates
    explicit NameCollector(std::uint64_t linear_threshold) : buffer_(NameBuffer(linear_threshold)) {}

    NameBuffer* buffer() noexcept { return buffer_ ? &*buffer_ : nullptr; }

  private:
    std::optional<NameBuffer> buffer_;
};

}  // namespace meltova::pileup
