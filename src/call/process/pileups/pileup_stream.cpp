/*
 * Drives htslib's pileup engine through three static callbacks that share one `Source`.
 * `read_record` feeds the engine only accepted records. `enter_record` gives each record a slot in
 * `records`, reusing freed slots, and fills it with its `RecordReads` and mate group.
 * `leave_record` releases the group and the slot. `advance` pulls columns, skipping those before
 * the segment start and stopping past its end, and `collect` either builds a column in full or
 * only places it when `ReadsWanted` says its reads show nothing but plain bases.
 */
#include "call/process/pileups/pileup_stream.hpp"

#include <limits>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "utils/logging.hpp"

namespace meltova::process {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::process::pileups";

}  // namespace

int PileupStream::read_record(void* data, bam1_t* record) {
    // `data` is the `Source` pointer passed to `bam_plp_init`.
    auto* source = static_cast<Source*>(data);
    while (true) {
        const int status = source->reader->read(record);
        // -1 is the normal end of input; lower values are errors. The engine only learns that the
        // status was negative, so the exact code is kept for `advance`.
        if (status < -1) source->failure = status;
        if (status < 0) return status;
        // Rejected records are read past in this loop, so the engine never sees them.
        if (source->filter.accepts(*record)) return status;
    }
}

int PileupStream::enter_record(void* data, const bam1_t* record, bam_pileup_cd* cd) {
    auto* source = static_cast<Source*>(data);
    try {
        // No free slot: `records` grows by one, and the new last index is handed out.
        if (source->free_slots.empty()) {
            source->records.emplace_back();
            // Room for every slot, so that giving slots back never allocates.
            source->free_slots.reserve(source->records.capacity());
            source->free_slots.push_back(static_cast<std::int64_t>(source->records.size() - 1));
        }
    } catch (const std::bad_alloc&) {
        // Exceptions must not cross htslib's C frames, so an allocation failure is reported to the
        // engine as -1.
        return -1;
    }
    // The record's entries carry this slot in `cd->i`; `collect` finds each record's shared reads
    // through `records.data()`.
    cd->i = source->free_slots.back();
    source->free_slots.pop_back();
    pileup::RecordReads& reads = source->records[static_cast<std::size_t>(cd->i)];
    // Overwrites whatever a previous record left in a reused slot.
    reads = pileup::RecordReads::of(*record);
    reads.filter(source->masks, source->quality);
    // Only usable reads join a mate group; any other read keeps the group that `RecordReads::of`
    // set.
    if (source->mates && reads.usable) {
        try {
            reads.group = source->mates->enter(reads.name(*record), reads.name_hash);
        } catch (const std::bad_alloc&) {
            // The slot is given back before failing, so it is not lost.
            source->free_slots.push_back(cd->i);
            return -1;
        }
    }
    return 0;
}

int PileupStream::leave_record(void* data, const bam1_t*, bam_pileup_cd* cd) {
    auto* source = static_cast<Source*>(data);
    const std::uint32_t group = source->records[static_cast<std::size_t>(cd->i)].group;
    // Reads that never joined a group carry `kNoGroup` and are not passed to `leave`.
    if (source->mates && group != pileup::MateGroups::kNoGroup) source->mates->leave(group);
    source->free_slots.push_back(cd->i);
    return 0;
}

Result<PileupStream> PileupStream::create(sequence::AlignmentReader& reader, pileup::PileupReadFilter filter,
                                          std::shared_ptr<const sequence::Segment> segment,
                                          const variant_calling::VariantCallingParams& params) {
    // `bam_plp_set_maxcnt` takes an `int`, so any larger cap is rejected here; that is what makes
    // the cast in the constructor fit.
    constexpr std::uint32_t kMaxDepth = std::numeric_limits<std::int32_t>::max();
    if (params.max_coverage > kMaxDepth) {
        return Report(
            fmt::format("Maximum value for pileup depth is {} but {} was provided", kMaxDepth, params.max_coverage));
    }
    return PileupStream(reader, std::move(filter), std::move(segment), params);
}

PileupStream::PileupStream(sequence::AlignmentReader& reader, pileup::PileupReadFilter filter,
                           std::shared_ptr<const sequence::Segment> segment,
                           const variant_calling::VariantCallingParams& params)
    : source_(std::make_unique<Source>(Source{&reader, std::move(filter), params.read_masking, params.quality, 0, {}, {}, std::nullopt})),
      segment_(std::move(segment)),
      params_(params),
      engine_(bam_plp_init(&PileupStream::read_record, source_.get())) {
    // Mate groups are created only when overlapping reads are dropped; otherwise `mates` stays
    // empty and the callbacks skip it.
    if (!params.keep_overlapping_reads) source_->mates.emplace();
    bam_plp_set_maxcnt(engine_.get(), static_cast<int>(params.max_coverage));
    // The callbacks are installed before the first `bam_plp64_auto` call, so every record in the
    // engine has a slot.
    bam_plp_constructor(engine_.get(), &PileupStream::enter_record);
    bam_plp_destructor(engine_.get(), &PileupStream::leave_record);
}

Status PileupStream::collect(hts_pos_t pos, std::span<const bam_pileup1_t> entries, pileup::PileupScratch& into,
                             ReadsWanted* wanted) {
    // A position beyond 32 bits fails the column; `advance` logs it and moves on.
    if (pos > std::numeric_limits<std::uint32_t>::max()) return Report("position does not fit 32 bits");
    const pileup::PileupColumn column{static_cast<std::uint32_t>(pos), entries, source_->records.data(),
                                      source_->mates ? &*source_->mates : nullptr};
    const unsigned plain = wanted != nullptr ? wanted->plain_bases(column.pos) : 0;
    // Example: a reference-A column gets `plain = allele_bit(A)`; if every read shows A, it is
    // only placed and its reads are not copied.
    if (plain != 0 && !pileup::shows_other_bases(column, plain)) {
        into.reads.clear();
        // With `bases` at 0, a placed column shows no alternative base to `alleles_of`.
        into.bases = 0;
        return pileup::Pileup::place(column.pos, *segment_, into);
    }
    return pileup::Pileup::collect(column, *segment_, params_, names_, into);
}

Result<std::optional<pileup::Pileup>> PileupStream::next() {
    // `next` reuses the stream's own `scratch_`, unlike `next_column`, which fills the caller's.
    MELTOVA_TRY_ASSIGN(const bool more, next_column(scratch_));
    if (!more) return std::optional<pileup::Pileup>();
    return std::optional<pileup::Pileup>(freeze(scratch_));
}

Result<bool> PileupStream::next_column(pileup::PileupScratch& into) { return advance(into, nullptr); }

Result<bool> PileupStream::next_column(pileup::PileupScratch& into, ReadsWanted& wanted) {
    return advance(into, &wanted);
}

Result<bool> PileupStream::advance(pileup::PileupScratch& into, ReadsWanted* wanted) {
    while (!done_) {
        int tid = 0;
        hts_pos_t pos = 0;
        int count = 0;
        const bam_pileup1_t* entries = bam_plp64_auto(engine_.get(), &tid, &pos, &count);
        // A null result means either the end or an error; a negative `count` marks the error.
        if (entries == nullptr) {
            done_ = true;
            if (count < 0) {
                // The reader's saved status gives a more specific report than the engine's generic
                // failure.
                Report cause = source_->failure < -1 ? source_->reader->read_error(source_->failure)
                                                     : Report("the pileup engine could not read the next record");
                return std::move(cause).context(fmt::format("Failed to read alignments of segment {}",
                                                            sequence::to_string(segment_->chunk().region)));
            }
            break;
        }
        // Reads that overlap the start produce earlier columns, which are skipped.
        if (pos < 0 || static_cast<std::uint64_t>(pos) < segment_->start) continue;
        // Engine positions only increase, so the first column past `end` ends the stream without
        // reading further.
        if (static_cast<std::uint64_t>(pos) > segment_->end) {
            done_ = true;
            break;
        }

        Status collected = collect(pos, std::span(entries, static_cast<std::size_t>(count)), into, wanted);
        if (collected.ok()) return true;
        Report& report = collected.error();
        // A column that cannot be built is logged and the loop moves to the next column, so one
        // bad column does not end the stream.
        report.context(fmt::format("Failed to get candidate from pileup at position {}", pos));
        MELTOVA_WARN("Failed to get pileup, skipping", log::kv("error", report.one_line()));
    }
    // Reached at the end; `done_` makes every later call return false at once.
    return false;
}

}  // namespace meltova::process
