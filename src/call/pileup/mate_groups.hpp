#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meltova::pileup {

// The records in a pileup engine that share a name (the two mates of a pair), kept as groups with small ids while
// their records are in the engine, and per column the first read of each group. A record gets its group once, when
// it enters; a column then finds a read's earlier mate by its group id alone, without looking at names.
//
//   enter("r1") -> 0   enter("r2") -> 1   enter("r1") -> 0   ...   leave(0), leave(0): group 0 is free again
//   begin_column()   see(1, 0) -> none   see(0, 1) -> none   see(0, 2) -> 1 (the first read of group 0)
//
// Names are copied into their group, so records may move. Groups, their names and the name table are kept and
// reused: once grown to the number of records in the engine, nothing allocates.
//
// Thread safety: belongs to one worker.
class MateGroups {
  public:
    static constexpr std::uint32_t kNoGroup = std::numeric_limits<std::uint32_t>::max();

    // The group of a record named `name` (with `hash`, its `std::hash`) entering the engine: that of the records of
    // the same name already in it, else a new one. Throws `std::bad_alloc` only while growing.
    std::uint32_t enter(std::string_view name, std::size_t hash);
    // A record of `group` leaves the engine; the group ends with its last record.
    void leave(std::uint32_t group) noexcept;

    // Starts a column: no group has a read in it yet.
    void begin_column() noexcept;
    // Registers the read at `index` of the column, of a record of `group`, and returns the index of the first earlier
    // read of the column in the same group, if any.
    std::optional<std::size_t> see(std::uint32_t group, std::size_t index) noexcept {
        InColumn& entry = in_column_[group];
        if (entry.column == column_) return entry.first;
        entry.column = column_;
        entry.first = static_cast<std::uint32_t>(index);
        return std::nullopt;
    }

    // The number of groups in use.
    std::size_t size() const noexcept { return live_; }

  private:
    struct Group {
        std::string name;
        std::size_t hash = 0;
        std::uint32_t records = 0;  // records of the group in the engine; 0 for a free group
    };
    // Apart from the names, so that the columns touch few cache lines.
    struct InColumn {
        std::uint32_t column = 0;  // the last column the group had a read in
        std::uint32_t first = 0;   // the index of its first read in that column
    };

    std::size_t find(std::string_view name, std::size_t hash) const noexcept;
    void rehash(std::size_t size);

    std::vector<Group> groups_;
    std::vector<InColumn> in_column_;  // by group id
    std::vector<std::uint32_t> free_;   // ids of free groups
    std::vector<std::uint32_t> table_;  // open addressing by name hash, linear probing: group id + 1, 0 when empty
    std::size_t live_ = 0;
    std::uint32_t column_ = 0;
};

}  // namespace meltova::pileup
