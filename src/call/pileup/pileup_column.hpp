#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <htslib/sam.h>

#include "call/pileup/mate_groups.hpp"
#include "call/pileup/simple_read.hpp"
#include "call/variant_calling/quality_filter_params.hpp"
#include "call/variant_calling/read_mask_params.hpp"
#include "meltova-types/base.hpp"
#include "meltova-types/sequence_context.hpp"

namespace meltova::pileup {

// What every pileup entry of one record shares, worked out once per record: the hash and length of its name, where
// its bases and qualities start in its data, and the read without its base, quality and offset. Not `usable` for a
// paired record that is neither read 1 nor read 2, and for a record whose stored sequence, qualities or CIGAR do
// not fit its data. Holds offsets, not pointers, so it stays valid wherever the record's data moves.
//
// `kept_from` and `kept_to` bound the stored offsets whose bases survive the read-end masks and the mapping-quality
// threshold (`of` gives the whole read, `filter` narrows it): the offsets a read-end mask keeps are one run. An
// unusable record keeps none.
//
//   read of 10 bases, 5' mask 2, 3' mask 3, forward     offsets  xx.....xxx   kept_from 2, kept_to 7
//
// Thread safety: a value type.
struct RecordReads {
    std::size_t name_hash = 0;
    std::uint32_t name_length = 0;
    std::uint32_t sequence_start = 0;
    std::uint32_t quality_start = 0;
    std::uint32_t kept_from = 0;
    std::uint32_t kept_to = 0;
    SimpleRead read;
    bool usable = false;
    std::uint32_t group = MateGroups::kNoGroup;  // its group in the engine's `MateGroups`, when it keeps one

    static RecordReads of(const bam1_t& record) noexcept;
    // Narrows the kept offsets to those `masks` and the mapping-quality threshold of `quality` keep.
    void filter(const variant_calling::ReadMaskParams& masks,
                const variant_calling::QualityFilterParams& quality) noexcept;

    // The name, borrowed from `record`, the record this was worked out from.
    std::string_view name(const bam1_t& record) const noexcept {
        return {reinterpret_cast<const char*>(record.data), name_length};
    }
    // The read of `entry`, an entry of this record: nothing for a deletion or reference skip at the position, an
    // unusable record, or an offset past the stored sequence.
    std::optional<SimpleRead> at(const bam_pileup1_t& entry) const noexcept;
};

// One column of htslib's pileup engine: the 0-based reference position and the alignment entries covering it, in
// the engine's order. Its depth is the number of entries. The entries belong to the engine and are valid until it
// moves on. With `records`, entry `e` reads through `records[e.cd.i]` (filled when its record entered the engine);
// without, each entry's record is worked out anew. With `mates` too (the groups the records were given), overlapping
// mates are found by group instead of by name.
struct PileupColumn {
    std::uint32_t pos = 0;
    std::span<const bam_pileup1_t> entries;
    const RecordReads* records = nullptr;
    MateGroups* mates = nullptr;

    std::size_t depth() const noexcept { return entries.size(); }
};

// The bit of the allele a read shows in sets of alleles (`types::base_bit`): an N shows none.
constexpr unsigned allele_bit(types::Base base) noexcept { return types::base_bit(base) & types::kNucleotideBits; }

// The accepted reads of one column with the reference base and context at its position, the set of their bases
// (`allele_bit`), and the indices of the reads to drop. Cleared for every column, never shrunk, so that columns
// allocate nothing once they have grown to the depth.
//
// Thread safety: belongs to one worker.
struct PileupScratch {
    std::uint32_t pos = 0;
    types::SequenceContext context;
    types::Base reference_base = types::Base::N;
    std::vector<SimpleRead> reads;
    unsigned bases = 0;
    std::vector<std::size_t> removals;
};

// One alignment entry of a column as a read: its name (borrowed from the record) and its `SimpleRead`. Nothing for
// a deletion or reference skip at the position, for a paired record that is neither read 1 nor read 2, and for a
// record whose stored sequence, qualities or CIGAR do not fit its data. CIGAR `=` and `X` count as matching bases
// like `M`. A record without qualities (QUAL `*`, stored as 0xFF) gives its bases the quality 0xFF, which the
// base-quality test treats as unknown.
//
// Strand: a read 2 of a pair takes its mate's direction (0x20), every other record its own (0x10).
//
//   flags 99  (paired, read 1, mate reverse)  forward  -> OT, second false
//   flags 147 (paired, read 2, reverse)       mate fwd -> OT, second true
//   flags 16  (single-end, reverse)                    -> OB, second false
std::optional<std::pair<std::string_view, SimpleRead>> alignment_to_read(const bam_pileup1_t& entry) noexcept;

// Whether a column's entries show a base outside `bases` (`allele_bit`) at an offset their records keep
// (`column.records` is required), before the quality threshold, the depth cap and the removal of overlapping mates:
// false means that the reads `Pileup::collect` accepts show none either. A fraction of the cost of collecting.
bool shows_other_bases(const PileupColumn& column, unsigned bases) noexcept;

// Marks one read of an overlapping pair for removal: the newer read `newer` when both show the same base or when it
// is a read 2, else the earlier read `earlier`. So an agreeing pair keeps the read that came first in the column and
// a disagreeing pair keeps read 1.
void resolve_pair(std::span<const SimpleRead> reads, std::size_t newer, std::size_t earlier,
                  std::vector<std::size_t>& removals);

}  // namespace meltova::pileup
