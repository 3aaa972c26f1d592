#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace meltova::types {

// What the neighbour test reads from a record: its contig name and its 0-based position. The record's owner
// specialises it:
//
//   template <> struct SurroundingTraits<PileupMetrics> {
//       static std::string_view contig(const PileupMetrics& r) { return r.pileup.region.contig; }
//       static std::uint32_t position(const PileupMetrics& r) { return r.pileup.pos; }
//   };
template <class Record>
struct SurroundingTraits;

// A window of three slots (previous, current, next) sliding over a stream of records in genome order. A
// neighbour is handed to the stage only when it really is the adjacent position on the same contig, so records
// missing from the stream and contig changes break adjacency.
//
//   SurroundingMap<Rec> window(source.next(), source.next());
//   while (window.has_current()) {
//       stage(window.current(), window.previous_neighbor(), window.next_neighbor());  // may change current
//       emit(window.current());                                                       // a copy goes on
//       window.advance(source.next());
//   }
//
// Thread safety: a value type; one thread at a time.
template <class Record, class Traits = SurroundingTraits<Record>>
class SurroundingMap {
  public:
    using Slot = std::optional<Record>;
    static constexpr std::size_t kPrevious = 0;
    static constexpr std::size_t kCurrent = 1;
    static constexpr std::size_t kNext = 2;

    // The first two records of the stream become current and next.
    SurroundingMap(Slot first, Slot second) : slots_{Slot{}, std::move(first), std::move(second)} {}

    // The window has ended when the current slot is empty.
    bool has_current() const noexcept { return slots_[kCurrent].has_value(); }
    Record& current() { return *slots_[kCurrent]; }
    const Record& current() const { return *slots_[kCurrent]; }
    const Slot& slot(std::size_t index) const { return slots_[index]; }

    // The previous or next record when it is the adjacent position, else null.
    const Record* previous_neighbor() const {
        return is_valid_neighbor(*this, kPrevious, current(), true) ? &*slots_[kPrevious] : nullptr;
    }
    const Record* next_neighbor() const {
        return is_valid_neighbor(*this, kNext, current(), false) ? &*slots_[kNext] : nullptr;
    }

    // previous <- current (as the stage left it), current <- next, next <- the stream's next record. Returns the
    // record that leaves the window (the old previous), so that callers can move it on instead of copying.
    Slot advance(Slot incoming) {
        Slot leaving = std::move(slots_[kPrevious]);
        slots_[kPrevious] = std::move(slots_[kCurrent]);
        slots_[kCurrent] = std::move(slots_[kNext]);
        slots_[kNext] = std::move(incoming);
        return leaving;
    }

    // Whether the record in `slot` (kPrevious or kNext) is the adjacent position of `current` on the side given by
    // `previous`: same contig, and slot + 1 == current (previous) or current + 1 == slot (next), with no wrap-around
    // at the largest u32.
    static bool is_valid_neighbor(const SurroundingMap& map, std::size_t slot, const Record& current, bool previous) {
        const Slot& other = map.slots_[slot];
        if (!other) return false;
        if (Traits::contig(*other) != Traits::contig(current)) return false;
        constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
        const std::uint32_t before = previous ? Traits::position(*other) : Traits::position(current);
        const std::uint32_t after = previous ? Traits::position(current) : Traits::position(*other);
        return before < kMax && before + 1 == after;
    }

  private:
    std::array<Slot, 3> slots_;
};

}  // namespace meltova::types
