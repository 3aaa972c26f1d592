#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace meltova::train {

// Where an example was collected: its segment and its place among the segment's candidates. Ordering by it is
// collection order.
struct ExampleOrigin {
    std::uint64_t segment = 0;
    std::uint64_t ordinal = 0;

    friend auto operator<=>(const ExampleOrigin&, const ExampleOrigin&) = default;
};

// A uniform sample of at most `capacity` feature rows of one width: every offered row gets a priority (a seeded hash
// of the candidate, drawn by the caller) and the reservoir keeps the rows with the smallest (priority, origin). The
// kept set therefore depends only on what was offered, not on the order of `offer` and `merge` calls, so segments
// can be sampled on any thread and merged in any order. Memory stays at `capacity` rows.
//
// Thread safety: a value type; one thread at a time.
class ExampleReservoir {
  public:
    ExampleReservoir(std::size_t capacity, std::size_t width) : capacity_(capacity), width_(width) {}

    // Offers a row of `width` values.
    void offer(std::uint64_t priority, ExampleOrigin origin, std::span<const double> row);
    // Offers every row of `other` (same width), leaving it empty.
    void merge(ExampleReservoir&& other);

    std::size_t size() const noexcept { return entries_.size(); }
    std::size_t width() const noexcept { return width_; }
    std::size_t capacity() const noexcept { return capacity_; }
    // The bytes the kept rows hold.
    std::size_t held_bytes() const noexcept {
        return entries_.capacity() * sizeof(Entry) + rows_.capacity() * sizeof(double);
    }

    // The kept rows, each with its origin, in collection order.
    struct Kept {
        std::vector<ExampleOrigin> origins;
        std::vector<double> rows;  // origins.size() rows of `width` values, one after another
    };
    Kept take_in_collection_order() &&;

  private:
    struct Entry {
        std::uint64_t priority;
        ExampleOrigin origin;
        std::size_t slot;  // row index in `rows_`

        // A max-heap on (priority, origin) keeps the entry to evict on top.
        friend bool operator<(const Entry& a, const Entry& b) noexcept {
            if (a.priority != b.priority) return a.priority < b.priority;
            return a.origin < b.origin;
        }
    };

    std::size_t capacity_;
    std::size_t width_;
    std::vector<Entry> entries_;  // heap
    std::vector<double> rows_;
};

// The priority of a candidate: a 64-bit hash of the seed, the contig name, the position and the alternative base,
// so that the same candidate gets the same priority in any segment and run.
std::uint64_t example_priority(std::uint64_t seed, std::uint64_t contig_hash, std::uint64_t position,
                               std::uint8_t alt) noexcept;

// A 64-bit hash of a contig name, for `example_priority`.
std::uint64_t contig_hash(std::span<const char> name) noexcept;

}  // namespace meltova::train
