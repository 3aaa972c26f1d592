#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "call/pileup/simple_reads.hpp"
#include "meltova-types/base.hpp"
#include "meltova-types/codec/codec.hpp"
#include "meltova-types/sequence_context.hpp"
#include "sequence/chunk_region.hpp"
#include "utils/result.hpp"

namespace meltova::sequence {
struct Segment;
}
namespace meltova::variant_calling {
struct VariantCallingParams;
}

namespace meltova::pileup {

class NameCollector;
struct PileupColumn;
struct PileupScratch;

// The evidence of one reference position: the accepted reads, the chunk the position was computed in, the
// surrounding reference bases and the reference base. `pos` is 0-based and not before the chunk's start, so
// `pos - region.region.start` indexes the segment's reference bases:
//
//   chunk start 100     reference bases  A C G T A ...    pos 102 -> idx 2 -> reference_base G
//
// Immutable once built; it moves into the position's record. Copies share the reads.
//
// Thread safety: a value type; the shared reads are immutable.
struct Pileup {
    sequence::ChunkRegion region;
    types::SequenceContext context;
    std::uint32_t pos = 0;
    SimpleReads reads;
    types::Base reference_base = types::Base::N;

    // The pileup of one engine column within `segment`: each entry becomes a read (`alignment_to_read`), reads that
    // fail the read-end masks or the quality thresholds are passed over, at most `max_coverage` reads are taken,
    // and with a name buffer in `names` (or the column's mate groups) one read of each overlapping pair is removed
    // (the last read moving into the freed slot). Fails with "Position {pos} is not in segment {region}" before the chunk,
    // "failed to get reference base" past the segment's bases, and "failed to get sequence context".
    static Result<Pileup> from_hts(const PileupColumn& column, const sequence::Segment& segment,
                                   const variant_calling::VariantCallingParams& params, NameCollector& names,
                                   PileupScratch& scratch);
    // The two halves of `from_hts`: `collect` leaves the column's accepted reads, reference base and context in
    // `scratch` (with the same failures), and `freeze` makes the pileup of what `scratch` holds.
    static Status collect(const PileupColumn& column, const sequence::Segment& segment,
                          const variant_calling::VariantCallingParams& params, NameCollector& names,
                          PileupScratch& scratch);
    static Pileup freeze(const PileupScratch& scratch, const sequence::Segment& segment);
    // The position half of `collect`: leaves `pos`, its reference base and context in `scratch` (not its reads),
    // with the same failures.
    static Status place(std::uint32_t pos, const sequence::Segment& segment, PileupScratch& scratch);

    // The index of the position in the segment's reference bases. A position before the chunk's start is a broken
    // invariant: "Position {pos} is not in segment {region}".
    Result<std::size_t> idx() const;

    friend bool operator==(const Pileup&, const Pileup&) = default;
};

// "Pileup { region: ChunkRegion { ... }, context: SequenceContext { ... }, pos: 10, reads: [...], reference_base: C }".
std::string debug_string(const Pileup& pileup);

}  // namespace meltova::pileup

template <>
struct meltova::mpk::Codec<meltova::pileup::Pileup> {
    using T = meltova::pileup::Pileup;
    static constexpr std::string_view expecting = "struct Pileup";
    static constexpr auto fields = std::make_tuple(mpk::field("region", &T::region), mpk::field("context", &T::context),
                                                   mpk::field("pos", &T::pos), mpk::field("reads", &T::reads),
                                                   mpk::field("reference_base", &T::reference_base));
};
