/*
 * Finds the earlier read with the same name in two ways. For shallow columns it scans four-byte
 * name keys, and for deep ones it uses an open-addressing table with linear probing. `prepare`
 * picks the mode per column from the expected read count, and `see` records each name in order and
 * reports the first earlier index with that name. `grow` rebuilds the table when more names arrive
 * than were prepared for. Table slots are emptied by bumping a generation counter rather than by
 * clearing them.
 */
#include "call/pileup/name_buffer.hpp"

#include <bit>
#include <functional>
#include <limits>

namespace meltova::pileup {

std::uint32_t NameBuffer::key(std::string_view name) noexcept {
    // Names shorter than four bytes use all their bytes and leave the upper key bytes zero.
    const std::size_t take = name.size() < 4 ? name.size() : 4;
    std::uint32_t key = 0;
    for (std::size_t i = 0; i < take; ++i) {
        key |= static_cast<std::uint32_t>(static_cast<unsigned char>(name[name.size() - take + i])) << (8 * i);
    }
    return key;
}

void NameBuffer::prepare(std::size_t reads) {
    names_.clear();
    names_.reserve(reads);
    // A column of exactly `linear_threshold_` reads still uses the linear scan.
    hash_mode_ = reads > linear_threshold_;
    if (!hash_mode_) {
        keys_.clear();
        keys_.reserve(reads);
        return;
    }
    // At most half full; a new generation empties every slot at once.
    const std::size_t wanted = std::bit_ceil(reads < 8 ? std::size_t{16} : reads * 2);
    // The table never shrinks; only the first `wanted` slots are reached through the mask.
    if (slots_.size() < wanted) slots_.resize(wanted);
    mask_ = wanted - 1;
    // Before the counter wraps, every slot is set to 0 so that no stale slot can match a reused
    // generation.
    if (generation_ == std::numeric_limits<std::uint32_t>::max()) {
        for (Slot& slot : slots_) slot.generation = 0;
        generation_ = 0;
    }
    ++generation_;
}

std::optional<std::size_t> NameBuffer::see(std::string_view name, std::size_t index) {
    // Linear mode never reads the hash, so none is computed for it.
    return see(name, hash_mode_ ? std::hash<std::string_view>{}(name) : 0, index);
}

std::optional<std::size_t> NameBuffer::see(std::string_view name, std::size_t hash, std::size_t index) {
    if (!hash_mode_) {
        const std::uint32_t name_key = key(name);
        std::optional<std::size_t> earlier;
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            // Matching keys first skips most full-name comparisons; the break keeps the first
            // match.
            if (keys_[i] == name_key && names_[i] == name) {
                earlier = i;
                break;
            }
        }
        keys_.push_back(name_key);
        names_.push_back(name);
        return earlier;
    }

    names_.push_back(name);
    // The name is pushed first, so `grow` reinserts every earlier name but not this one, which
    // `find_or_insert` then adds.
    if (names_.size() * 2 > mask_ + 1) grow();
    return find_or_insert(name, hash, index);
}

std::optional<std::size_t> NameBuffer::find_or_insert(std::string_view name, std::size_t hash, std::size_t index) {
    // The table is kept at most half full, so the probe always reaches a slot of a stale
    // generation and ends.
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
        Slot& slot = slots_[at];
        if (slot.generation != generation_) {
            // A new name claims the first empty slot, and later equal names then find this first
            // index.
            slot = Slot{hash, static_cast<std::uint32_t>(index), generation_};
            return std::nullopt;
        }
        if (slot.hash == hash && names_[slot.index] == name) return slot.index;
    }
}

void NameBuffer::grow() {
    // More reads than prepared for: rebuild a table twice the size from the names seen so far, first ones first.
    const std::size_t size = (mask_ + 1) * 2;
    if (slots_.size() < size) slots_.resize(size);
    mask_ = size - 1;
    for (Slot& slot : slots_) slot.generation = 0;
    generation_ = 1;
    // Reinserting in index order leaves the first index of each name in the table.
    for (std::size_t i = 0; i + 1 < names_.size(); ++i) {
        static_cast<void>(find_or_insert(names_[i], std::hash<std::string_view>{}(names_[i]), i));
    }
}

}  // namespace meltova::pileup
