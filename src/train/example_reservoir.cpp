/*
 * Keeps a bounded sample of feature rows whose content does not depend on the order of offers.
 * Entries form a max-heap on (priority, origin) whose top is evicted first, while the rows lie in
 * one flat array addressed by each entry's slot. offer fills slots up to capacity and then reuses
 * the evicted entry's slot; merge re-offers another reservoir's rows; taking sorts the entries by
 * origin. Priorities and contig hashes are built from a bit-mixing function.
 */
#include "train/example_reservoir.hpp"

#include <algorithm>
#include <numeric>

namespace meltova::train {

namespace {

// The finaliser of SplitMix64: a bijection that spreads every input bit over the output.
std::uint64_t mix(std::uint64_t x) noexcept {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

}  // namespace

void ExampleReservoir::offer(std::uint64_t priority, ExampleOrigin origin, std::span<const double> row) {
    // A capacity of 0 keeps nothing.
    if (capacity_ == 0) return;
    const Entry entry{priority, origin, 0};
    // While filling, each row is appended and gets the next slot, so slot k covers rows_[k *
    // width, (k + 1) * width).
    if (entries_.size() < capacity_) {
        const std::size_t slot = entries_.size();
        rows_.insert(rows_.end(), row.begin(), row.end());
        entries_.push_back({priority, origin, slot});
        std::push_heap(entries_.begin(), entries_.end());
        return;
    }
    // When full, only an entry strictly below the top enters; at equal priority the smaller origin
    // wins, and an entry equal to the top is refused.
    if (!(entry < entries_.front())) return;
    // pop_heap moves the top to the back, whose slot then takes the new row before the entry is
    // pushed back; rows_ never grows beyond capacity rows.
    std::pop_heap(entries_.begin(), entries_.end());
    const std::size_t slot = entries_.back().slot;
    std::copy(row.begin(), row.end(), rows_.begin() + static_cast<std::ptrdiff_t>(slot * width_));
    entries_.back() = {priority, origin, slot};
    std::push_heap(entries_.begin(), entries_.end());
}

void ExampleReservoir::merge(ExampleReservoir&& other) {
    for (const Entry& entry : other.entries_) {
        // Each row of `other` is found through its own slot and width.
        offer(entry.priority, entry.origin,
              std::span<const double>(other.rows_).subspan(entry.slot * other.width_, other.width_));
    }
    other.entries_.clear();
    other.rows_.clear();
}

ExampleReservoir::Kept ExampleReservoir::take_in_collection_order() && {
    std::vector<std::size_t> order(entries_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return entries_[a].origin < entries_[b].origin; });
    Kept kept;
    kept.origins.reserve(order.size());
    kept.rows.reserve(order.size() * width_);
    for (const std::size_t index : order) {
        const Entry& entry = entries_[index];
        kept.origins.push_back(entry.origin);
        const auto first = rows_.begin() + static_cast<std::ptrdiff_t>(entry.slot * width_);
        kept.rows.insert(kept.rows.end(), first, first + static_cast<std::ptrdiff_t>(width_));
    }
    // Being an rvalue method, it leaves the reservoir empty after handing over the rows.
    entries_.clear();
    rows_.clear();
    return kept;
}

std::uint64_t example_priority(std::uint64_t seed, std::uint64_t contig_hash, std::uint64_t position,
                               std::uint8_t alt) noexcept {
    // Each mix layer folds in one more input; the position is shifted left 8 bits so the low byte
    // holds the alternative base.
    return mix(mix(mix(seed ^ 0x6a09e667f3bcc909ULL) ^ contig_hash) ^ (position << 8 | alt));
}

std::uint64_t contig_hash(std::span<const char> name) noexcept {
    std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    // Mixing the FNV-1a result spreads its bits before it is folded into a priority.
    return mix(hash);
}

}  // namespace meltova::train
