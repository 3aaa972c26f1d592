/*
 * Runs one per-read worker's share of segments. Each run opens the readers and optional calls BED
 * once, starts the worker's RegionReads on the segment and streams every kept row into a reused
 * PerReadLines part. It then adds its counts to the shared tally and sends the part. Inputs sit in
 * optionals, so a failed open is tried again on the next segment and a successful one is reused.
 */
#include "call_reads/reads_worker.hpp"

#include <utility>

#include <fmt/format.h>

#include "sequence/region.hpp"
#include "utils/logging.hpp"

namespace meltova::call_reads {

namespace {

constexpr std::string_view kLogTarget = "meltova::call_reads";

}  // namespace

Result<sequence::Readers*> ReadsWorker::open_inputs() {
    // readers_ is filled only after the calls file opened, so a filled readers_ means every input
    // is ready.
    if (readers_) return &*readers_;
    auto readers = params_.segments.readers();
    if (!readers.ok()) return std::move(readers).error().context("Failed to open readers in worker thread");
    if (params_.calls) {
        auto calls = bed::MeltovaBedReader::open(*params_.calls);
        if (!calls.ok()) return std::move(calls).error().context("Failed to open calls BED file");
        calls_.emplace(std::move(calls).value());
    }
    readers_.emplace(std::move(readers).value());
    return &*readers_;
}

Status ReadsWorker::run(const sequence::ChunkRegion& segment, ordered_channel::PartOut<PerReadLines>& out) {
    MELTOVA_SPAN(Debug, "process_region_wrapper", log::kv("region", sequence::to_string(segment.region)));
    MELTOVA_TRY_ASSIGN(sequence::Readers * readers, open_inputs());
    MELTOVA_TRY(reads_.start(*readers, calls_ ? &*calls_ : nullptr, segment));
    // take returns a part the writer has already written, whose buffers are reused here.
    PerReadLines rows = out.take();
    rows.start(segment.region.contig, compression_);
    while (true) {
        MELTOVA_TRY_ASSIGN(const bed::PerRead* row, reads_.next());
        if (row == nullptr) break;
        MELTOVA_TRY(rows.append(*row).with_context([] { return "Failed to write BED record"; }));
    }
    MELTOVA_TRY(rows.finish().with_context([] { return "Failed to write BED record"; }));
    MELTOVA_DEBUG(fmt::format("Processed region with {} records", rows.rows()), log::kv("records", rows.rows()));
    // Counts are added only once the whole segment has succeeded; a failing segment returns early
    // and adds nothing.
    tally_.too_long += reads_.too_long();
    tally_.past_end += reads_.past_end();
    tally_.rows += rows.rows();
    // The size is read first because rows is moved into send.
    const std::size_t bytes = rows.held_bytes();
    // A failed send means the writer has ended; it reports its own error.
    static_cast<void>(out.send(std::move(rows), bytes, true));
    return success();
}

}  // namespace meltova::call_reads
