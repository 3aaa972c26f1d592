#include "call/pileup/mate_groups.hpp"

#include <algorithm>
#include <bit>

namespace meltova::pileup {

std::size_t MateGroups::find(std::string_view name, std::size_t hash) const noexcept {
    const std::size_t mask = table_.size() - 1;
    std::size_t at = hash & mask;
    while (table_[at] != 0) {
        const Group& group = groups_[table_[at] - 1];
        if (group.hash == hash && group.name == name) break;
        at = (at + 1) & mask;
    }
    return at;
}

void MateGroups::rehash(std::size_t size) {
    table_.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t id = 0; id < groups_.size(); ++id) {
        if (groups_[id].records == 0) continue;
        std::size_t at = groups_[id].hash & mask;
        while (table_[at] != 0) at = (at + 1) & mask;
        table_[at] = static_cast<std::uint32_t>(id + 1);
    }
}

std::uint32_t MateGroups::enter(std::string_view name, std::size_t hash) {
    // At most half full.
    if ((live_ + 1) * 2 > table_.size()) rehash(std::bit_ceil(std::max<std::size_t>(64, (live_ + 1) * 4)));
    const std::size_t at = find(name, hash);
    if (table_[at] != 0) {
        const std::uint32_t id = table_[at] - 1;
        ++groups_[id].records;
        return id;
    }
    std::uint32_t id = 0;
    if (free_.empty()) {
        // The column state first: should the group fail to grow, a spare entry is harmless.
        in_column_.emplace_back();
        groups_.emplace_back();
        // Room for every id, so that freeing groups never allocates.
        free_.reserve(groups_.capacity());
        id = static_cast<std::uint32_t>(groups_.size() - 1);
    } else {
        id = free_.back();
        free_.pop_back();
    }
    Group& group = groups_[id];
    group.name.assign(name);
    group.hash = hash;
    group.records = 1;
    in_column_[id].column = column_ - 1;  // not the current column, whatever it is
    table_[at] = id + 1;
    ++live_;
    return id;
}

void MateGroups::leave(std::uint32_t id) noexcept {
    Group& group = groups_[id];
    if (--group.records > 0) return;
    // Remove the group from the table, shifting back the entries of its probe run that may no longer be reached.
    const std::size_t mask = table_.size() - 1;
    std::size_t hole = group.hash & mask;
    while (table_[hole] != id + 1) hole = (hole + 1) & mask;
    for (std::size_t at = (hole + 1) & mask; table_[at] != 0; at = (at + 1) & mask) {
        const std::size_t home = groups_[table_[at] - 1].hash & mask;
        // The entry at `at` stays when its home lies cyclically in (hole, at].
        const bool stays = hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
        if (stays) continue;
        table_[hole] = table_[at];
        hole = at;
    }
    table_[hole] = 0;
    free_.push_back(id);
    --live_;
}

void MateGroups::begin_column() noexcept {
    if (++column_ == 0) {
        // The column count wrapped: forget every group's last column.
        for (InColumn& entry : in_column_) entry.column = kNoGroup;
        column_ = 1;
    }
}

}  // namespace meltova::pileup
