/*
 * Decides a read's strand of origin (OT, OB or Unknown) from its SAM flag bits and its mate's
 * placement. In unpaired mode only the reverse bit counts. A usable pair is judged by comparing
 * the directions of read 1 and read 2. Any other read is either Unknown or falls back to
 * from_flags_alone, which looks only at the record's own flag word.
 */
#include "call_reads/read_strand.hpp"

#include <cstdint>

namespace meltova::call_reads {

namespace {

constexpr std::uint16_t kPaired = BAM_FPAIRED;
constexpr std::uint16_t kUnmapped = BAM_FUNMAP;
constexpr std::uint16_t kMateUnmapped = BAM_FMUNMAP;
constexpr std::uint16_t kReverse = BAM_FREVERSE;
constexpr std::uint16_t kMateReverse = BAM_FMREVERSE;
constexpr std::uint16_t kRead1 = BAM_FREAD1;
constexpr std::uint16_t kRead2 = BAM_FREAD2;

// Both mates must be mapped on one sequence at different starts; a pair whose mates share a start
// goes to the flag-only path or to Unknown.
bool usable_pair(const bam1_core_t& core) noexcept {
    return (core.flag & kPaired) != 0 && (core.flag & (kUnmapped | kMateUnmapped)) == 0 && core.mtid == core.tid &&
           core.mpos != core.pos;
}

types::Strand from_flags_alone(std::uint16_t flag) noexcept {
    const bool reverse = (flag & kReverse) != 0;
    const bool mate_reverse = (flag & kMateReverse) != 0;
    if ((flag & kRead1) != 0) {
        if (mate_reverse) return types::Strand::OT;
        if (reverse) return (flag & kRead2) != 0 ? types::Strand::OT : types::Strand::OB;
        return types::Strand::Unknown;
    }
    if ((flag & kRead2) != 0) {
        if (reverse) return types::Strand::OT;
        if (mate_reverse) return types::Strand::OB;
    }
    return types::Strand::Unknown;
}

}  // namespace

types::Strand strand_of_origin(const bam1_t& record, bool unpaired, bool exclude_ambiguous) noexcept {
    const std::uint16_t flag = record.core.flag;
    if (unpaired) return (flag & kReverse) != 0 ? types::Strand::OB : types::Strand::OT;
    if (!usable_pair(record.core)) return exclude_ambiguous ? types::Strand::Unknown : from_flags_alone(flag);
    const bool first = (flag & kRead1) != 0;
    const bool reverse = (flag & kReverse) != 0;
    const bool mate_reverse = (flag & kMateReverse) != 0;
    // The mate's reverse bit stands for the other read: for read 2 with reverse set and mate
    // forward, read1_reverse is false and read2_reverse true, giving OT.
    const bool read1_reverse = first ? reverse : mate_reverse;
    const bool read2_reverse = first ? mate_reverse : reverse;
    if (read1_reverse == read2_reverse) return types::Strand::Unknown;
    return read1_reverse ? types::Strand::OB : types::Strand::OT;
}

}  // namespace meltova::call_reads
