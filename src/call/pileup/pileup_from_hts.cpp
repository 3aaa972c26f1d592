/*
 * Turns the columns of htslib's pileup engine into pileups. `RecordReads::of` checks a record's
 * layout and works out what all its entries share; `filter` trims its kept offsets by the read-end
 * masks and mapping quality. `at` and `collect` then read single entries through it. `collect`
 * accepts reads up to the coverage cap, pairs overlapping mates by group or by name, and removes
 * one read of each pair before `place` adds the position's reference base and context. `freeze`
 * copies the result out of the scratch, and `shows_other_bases` repeats only the cheap part of the
 * test.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "call/pileup/name_buffer.hpp"
#include "call/pileup/pileup.hpp"
#include "call/pileup/pileup_column.hpp"
#include "call/variant_calling/variant_calling_params.hpp"
#include "sequence/segment.hpp"
#include "utils/logging.hpp"

namespace meltova::pileup {

namespace {

constexpr std::string_view kLogTarget = "meltova::pileup";

constexpr std::uint16_t kPaired = 0x1;
constexpr std::uint16_t kReverse = 0x10;
constexpr std::uint16_t kMateReverse = 0x20;
constexpr std::uint16_t kRead1 = 0x40;
constexpr std::uint16_t kRead2 = 0x80;

// htslib's 4-bit base codes ("=ACMGRSVTWYHKDBN") to bases, with their `allele_bit`: A, C, G, T to themselves, every
// other code to N.
struct CodeBase {
    types::Base base = types::Base::N;
    std::uint8_t bit = 0;
};
// Built at compile time and indexed by the 4-bit code from `bam_seqi`, so every code 0 to 15 has
// an entry.
constexpr std::array<CodeBase, 16> kCodeBases = [] {
    constexpr std::string_view letters = "=ACMGRSVTWYHKDBN";
    std::array<CodeBase, 16> bases{};
    for (std::size_t code = 0; code < bases.size(); ++code) {
        const types::Base base = types::base_from_char(letters[code]);
        bases[code] = CodeBase{base, static_cast<std::uint8_t>(allele_bit(base))};
    }
    return bases;
}();

// CIGAR sums beyond 32 bits clamp to the largest value instead of wrapping.
std::uint32_t saturate_u32(std::uint64_t value) noexcept {
    return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(value);
}

}  // namespace

RecordReads RecordReads::of(const bam1_t& record) noexcept {
    RecordReads out;
    // These cases return the default result: not usable, with no kept offsets.
    if (record.data == nullptr || record.l_data < 0 || record.core.l_qseq < 0) return out;

    // The record's data: name, CIGAR, packed sequence, qualities, auxiliary fields. Check that they fit.
    const auto data_size = static_cast<std::uint64_t>(record.l_data);
    // For example, a name of 6 bytes, 2 CIGAR operations and 5 bases put the CIGAR at 6, the
    // sequence at 14 and the qualities at 14 + 3 = 17, needing at least 22 bytes of data.
    const auto sequence_length = static_cast<std::uint64_t>(record.core.l_qseq);
    const std::uint64_t cigar_start = record.core.l_qname;
    const std::uint64_t sequence_start = cigar_start + std::uint64_t{record.core.n_cigar} * 4;
    const std::uint64_t quality_start = sequence_start + (sequence_length + 1) / 2;
    // These 64-bit sums cannot overflow, so an oversized length fails this check instead of
    // wrapping past it.
    if (quality_start + sequence_length > data_size) return out;

    const std::uint16_t flags = record.core.flag;
    SimpleRead& read = out.read;
    // A paired record flagged neither read 1 nor read 2 is left unusable.
    if ((flags & kPaired) != 0 && (flags & kRead1) == 0) {
        if ((flags & kRead2) == 0) return out;
        read.strand = (flags & kMateReverse) != 0 ? types::Strand::OB : types::Strand::OT;
        read.second = true;
    } else {
        // For unpaired records and read 1 the strand follows the record's own direction; `second`
        // still follows the read-2 flag.
        read.strand = (flags & kReverse) != 0 ? types::Strand::OB : types::Strand::OT;
        read.second = (flags & kRead2) != 0;
    }
    // `reverse` always follows the record's own direction, whatever strand was chosen above.
    read.reverse = (flags & kReverse) != 0;

    std::uint64_t matching = 0;
    std::uint64_t indels = 0;
    const std::uint8_t* cigar_bytes = record.data + cigar_start;
    // Soft and hard clips, reference skips and padding count toward neither sum.
    for (std::uint32_t i = 0; i < record.core.n_cigar; ++i) {
        std::uint32_t op = 0;
        // `memcpy` reads each operation without assuming the CIGAR bytes are 4-byte aligned.
        std::memcpy(&op, cigar_bytes + std::size_t{i} * 4, sizeof(op));
        switch (bam_cigar_op(op)) {
            case BAM_CMATCH:
            case BAM_CEQUAL:
            case BAM_CDIFF:
                matching += bam_cigar_oplen(op);
                break;
            case BAM_CINS:
            case BAM_CDEL:
                indels += bam_cigar_oplen(op);
                break;
            default:
                break;
        }
    }
    read.matching_bases = saturate_u32(matching);
    read.indels = saturate_u32(indels);
    read.mapq = record.core.qual;
    read.position.read_length = static_cast<std::uint32_t>(sequence_length);

    const auto* name = reinterpret_cast<const char*>(record.data);
    // Bounded by `l_qname` and the data size, so a name without its terminating NUL stops at the
    // bound.
    const std::size_t name_bytes = std::min<std::uint64_t>(record.core.l_qname, data_size);
    out.name_length = static_cast<std::uint32_t>(strnlen(name, name_bytes));
    out.name_hash = std::hash<std::string_view>{}(out.name(record));
    // Both offsets are at most `l_data`, an `int`, so the casts keep their values.
    out.sequence_start = static_cast<std::uint32_t>(sequence_start);
    out.quality_start = static_cast<std::uint32_t>(quality_start);
    // Until `filter` runs, every stored offset from 0 up to the read length is kept.
    out.kept_to = read.position.read_length;
    out.usable = true;
    return out;
}

void RecordReads::filter(const variant_calling::ReadMaskParams& masks,
                         const variant_calling::QualityFilterParams& quality) noexcept {
    // Below the mapping-quality threshold the record keeps no offsets at all.
    if (read.mapq < quality.min_mapq) {
        kept_from = kept_to = 0;
        return;
    }
    // The trimming tests offsets only from each end inward, so offsets inside the run are never
    // checked.
    const auto keeps = [&](std::uint32_t pos) {
        return masks.keeps(read.strand, read.reverse, pos, read.position.read_length);
    };
    while (kept_from < kept_to && !keeps(kept_from)) ++kept_from;
    while (kept_to > kept_from && !keeps(kept_to - 1)) --kept_to;
}

std::optional<SimpleRead> RecordReads::at(const bam_pileup1_t& entry) const noexcept {
    // The kept offsets and the quality thresholds are not checked here; `collect` applies them
    // itself.
    if (!usable || entry.is_del || entry.is_refskip || entry.qpos < 0) return std::nullopt;
    const auto q = static_cast<std::uint32_t>(entry.qpos);
    // A record with no stored sequence has length 0, so every entry of it gives nothing.
    if (q >= read.position.read_length) return std::nullopt;
    const std::uint8_t* data = entry.b->data;
    SimpleRead out = read;
    out.base = kCodeBases[bam_seqi(data + sequence_start, q)].base;
    // The quality byte is taken raw, so 0xFF from a record without qualities passes through
    // unchanged.
    out.qual = data[quality_start + q];
    out.position.pos = q;
    return out;
}

std::optional<std::pair<std::string_view, SimpleRead>> alignment_to_read(const bam_pileup1_t& entry) noexcept {
    if (entry.b == nullptr) return std::nullopt;
    // The whole record is worked out again for this one entry.
    const RecordReads record = RecordReads::of(*entry.b);
    const auto read = record.at(entry);
    if (!read) return std::nullopt;
    return std::pair{record.name(*entry.b), *read};
}

void resolve_pair(std::span<const SimpleRead> reads, std::size_t newer, std::size_t earlier,
                  std::vector<std::size_t>& removals) {
    // For example, an earlier read 1 showing C and a newer read 2 showing T drop the newer read.
    // An earlier read 2 showing T and a newer read 1 showing C drop the earlier one.
    const bool drop_newer = reads[newer].base == reads[earlier].base || reads[newer].second;
    removals.push_back(drop_newer ? newer : earlier);
}

Status Pileup::collect(const PileupColumn& column, const sequence::Segment& segment,
                       const variant_calling::VariantCallingParams& params, NameCollector& names,
                       PileupScratch& scratch) {
    // Checked first, so a column before the segment fails without touching the scratch.
    if (column.pos < segment.start) {
        return Report(fmt::format("Position {} is not in segment {}", column.pos,
                                  sequence::to_string(sequence::Region{segment.contig, segment.start, segment.end})));
    }

    const std::size_t depth = column.depth();
    // For example, `max_coverage` 3 over 5 entries gives a cap of 3. Rejected entries do not count
    // toward it, because only accepted reads advance `count`.
    const std::size_t cap = std::min<std::size_t>(params.max_coverage, depth);
    if (params.max_coverage < depth) {
        MELTOVA_DEBUG(fmt::format("Capping number of reads in pileup to {}", cap), log::kv("pos", column.pos),
                      log::kv("depth", depth));
    }

    // The reads are written in place up to the cap, then cut to those accepted; slots from earlier columns are
    // reused, so only a deeper column than any before grows the vector.
    std::vector<SimpleRead>& reads = scratch.reads;
    std::vector<std::size_t>& removals = scratch.removals;
    removals.clear();
    // Sized to the cap so that accepted reads are written by index; the unused tail is cut after
    // the loop.
    reads.resize(cap);
    SimpleRead* const out = reads.data();
    std::size_t count = 0;
    // Groups need per-record state, so they are ignored without `records`; the name buffer serves
    // only when groups do not.
    MateGroups* mates = column.records != nullptr ? column.mates : nullptr;
    NameBuffer* buffer = mates == nullptr ? names.buffer() : nullptr;
    // Prepared for the cap, the most reads that can be registered in this column.
    if (buffer != nullptr) buffer->prepare(cap);
    if (mates != nullptr) mates->begin_column();

    RecordReads worked_out;
    unsigned bases = 0;
    bool mixed_pair = false;  // a pair of differing bases, of which one is removed
    const std::uint8_t min_baseq = params.quality.min_baseq;
    for (const bam_pileup1_t& entry : column.entries) {
        if (count >= cap) break;
        // Entries without a record are skipped without counting toward the cap.
        if (entry.b == nullptr) continue;
        const RecordReads* record = nullptr;
        if (column.records != nullptr) {
            record = &column.records[entry.cd.i];
        } else {
            // Without stored records, each entry's record is worked out and filtered anew, once
            // per entry.
            worked_out = RecordReads::of(*entry.b);
            worked_out.filter(params.read_masking, params.quality);
            record = &worked_out;
        }
        if (entry.is_del || entry.is_refskip) continue;
        // An unusable record keeps no offsets, and a negative offset becomes one past any kept one.
        const auto q = static_cast<std::uint32_t>(entry.qpos);
        if (q < record->kept_from || q >= record->kept_to) continue;
        const std::uint8_t* data = entry.b->data;
        const std::uint8_t qual = data[record->quality_start + q];
        // The unknown quality 0xFF is rejected on its own, because it would pass any `min_baseq`.
        if (qual == variant_calling::QualityFilterParams::kUnknownBaseq || qual < min_baseq) continue;

        // Indices are handed out only to accepted reads, so they run 0, 1, 2, ... as `see`
        // requires.
        const std::size_t index = count++;
        SimpleRead& read = out[index];
        read = record->read;
        const CodeBase& code = kCodeBases[bam_seqi(data + record->sequence_start, q)];
        read.base = code.base;
        // `bases` also takes the bits of reads removed later; they are recomputed below when that
        // matters.
        bases |= code.bit;
        read.qual = qual;
        read.position.pos = q;
        std::optional<std::size_t> earlier;
        if (mates != nullptr) {
            // A record with no group is never paired.
            if (record->group != MateGroups::kNoGroup) earlier = mates->see(record->group, index);
        } else if (buffer != nullptr) {
            earlier = buffer->see(record->name(*entry.b), record->name_hash, index);
        }
        if (earlier) {
            // Compared while both reads still sit at their indices, before any removal.
            mixed_pair = mixed_pair || out[*earlier].base != read.base;
            // The span ends at the newer read, which is the last one accepted so far.
            resolve_pair(std::span<const SimpleRead>(out, count), index, *earlier, removals);
        }
    }
    reads.resize(count);

    // Remove from the highest index down, moving the current last read into each freed slot.
    std::sort(removals.begin(), removals.end());
    // One read can be marked by several pairs, such as a first read met again by two later reads
    // of its name, so duplicates are dropped first.
    removals.erase(std::unique(removals.begin(), removals.end()), removals.end());
    // Working from the highest index down, the read moved in from the back is never one still
    // marked. For example, reads 0 to 4 with removals {1, 3} become 0, 4, 2.
    for (auto it = removals.rbegin(); it != removals.rend(); ++it) {
        reads[*it] = reads.back();
        reads.pop_back();
    }
    // Dropping one read of an agreeing pair keeps its base.
    if (mixed_pair) {
        // A disagreeing pair may have removed the only read of some base, so the set is rebuilt
        // from the reads that remain.
        bases = 0;
        for (const SimpleRead& read : reads) bases |= allele_bit(read.base);
    }
    scratch.bases = bases;
    return place(column.pos, segment, scratch);
}

Status Pileup::place(std::uint32_t pos, const sequence::Segment& segment, PileupScratch& scratch) {
    if (pos < segment.start) {
        return Report(fmt::format("Position {} is not in segment {}", pos,
                                  sequence::to_string(sequence::Region{segment.contig, segment.start, segment.end})));
    }
    const std::uint64_t index = pos - segment.start;
    // A position past the segment's stored bases has no reference base.
    if (index >= segment.seq.size()) return Report("failed to get reference base");
    const auto slot = static_cast<std::size_t>(index);
    auto context = segment.context(slot);
    if (!context.ok()) return std::move(context).error().context("failed to get sequence context");
    scratch.pos = pos;
    scratch.context = *context;
    scratch.reference_base = types::base_from_byte(segment.seq[slot]);
    return success();
}

Pileup Pileup::freeze(const PileupScratch& scratch, const sequence::Segment& segment) {
    // The reads are copied out, so the scratch can be reused for the next column; the region is
    // the segment's chunk.
    return Pileup{segment.chunk(), scratch.context, scratch.pos,
                  SimpleReads(std::vector<SimpleRead>(scratch.reads.begin(), scratch.reads.end())),
                  scratch.reference_base};
}

Result<Pileup> Pileup::from_hts(const PileupColumn& column, const sequence::Segment& segment,
                                const variant_calling::VariantCallingParams& params, NameCollector& names,
                                PileupScratch& scratch) {
    // On failure `collect`'s error is returned and `freeze` does not run.
    MELTOVA_TRY(collect(column, segment, params, names, scratch));
    return freeze(scratch, segment);
}

bool shows_other_bases(const PileupColumn& column, unsigned bases) noexcept {
    for (const bam_pileup1_t& entry : column.entries) {
        // These are the same skips as in `collect`, but without the quality threshold, the cap or
        // mate removal, so true may be reported where collected reads would show no other base.
        if (entry.b == nullptr || entry.is_del || entry.is_refskip) continue;
        const RecordReads& record = column.records[entry.cd.i];
        const auto q = static_cast<std::uint32_t>(entry.qpos);
        if (q < record.kept_from || q >= record.kept_to) continue;
        // An N has no allele bit, so it never counts as another base.
        if ((kCodeBases[bam_seqi(entry.b->data + record.sequence_start, q)].bit & ~bases) != 0) return true;
    }
    return false;
}

}  // namespace meltova::pileup
