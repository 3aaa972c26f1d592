#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <htslib/sam.h>

#include "call/pileup/simple_read.hpp"

namespace meltova::pileup {

// One column of htslib's pileup engine: the 0-based reference position and the alignment entries covering it, in
// the engine's order. Its depth is the number of entries. The entries belong to the engine and are valid until it
// moves on.
struct PileupColumn {
    std::uint32_t pos = 0;
    std::span<const bam_pileup1_t> entries;

    std::size_t depth() const noexcept { return entries.size(); }
};

// The reusable lists of `Pileup::from_hts`: the reads of the current column and the indices of the reads to drop.
// Cleared for every column, never shrunk, so that columns allocate nothing once they have grown to the depth.
//
// Thread safety: belongs to one worker.
struct PileupScratch {
    std::vector<SimpleRead> reads;
    std::vector<std::size_t> removals;
};

// One alignment entry of a column as a read: its name (borrowed from the record) and its `SimpleRead`. Nothing for
// a deletion or reference skip at the position, for a paired record that is neither read 1 nor read 2, and for a
// record whose stored sequence, qualities or CIGAR do not fit its data.
//
// Strand: a read 2 of a pair takes its mate's direction (0x20), every other record its own (0x10).
//
//   flags 99  (paired, read 1, mate reverse)  forward  -> OT, second false
//   flags 147 (paired, read 2, reverse)       mate fwd -> OT, second true
//   flags 16  (single-end, reverse)                    -> OB, second false
std::optional<std::pair<std::string_view, SimpleRead>> alignment_to_read(const bam_pileup1_t& entry) noexcept;

// Marks one read of an overlapping pair for removal: the newer read `newer` when both show the same base or when it
// is a read 2, else the earlier read `earlier`. So an agreeing pair keeps the read that came first in the column and
// a disagreeing pair keeps read 1.
void resolve_pair(std::span<const SimpleRead> reads, std::size_t newer, std::size_t earlier,
                  std::vector<std::size_t>& removals);

}  // namespace meltova::pileup
