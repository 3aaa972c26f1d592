/*
 * Prepares one chunk for the per-position stages. It fetches the reference segment first and
 * shares it through a `shared_ptr`, so the stream and later stages keep its bases alive. It then
 * positions the BAM reader on the chunk's region extended by one column, and last creates the
 * `PileupStream` with a read filter built from the parameters and the tag requirement. Each
 * failure adds its own context to the report.
 */
#include "call/process/pileups/get_pileups.hpp"

#include <cstdint>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "call/pileup/pileup_read_filter.hpp"
#include "utils/logging.hpp"
#include "utils/report_hook.hpp"

namespace meltova::process {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::process::pileups";

// Reads over [start, end + 1) of the chunk, so that the column one past its end has its reads too.
Status fetch_reads(sequence::AlignmentReader& bam, const sequence::Region& region) {
    constexpr auto kMaxI64 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The end is exclusive, so adding one takes in the column at `end`: [100, 200) fetches 100 to
    // 201. A maximum `end` is left as it is, because adding one would wrap to 0.
    const std::uint64_t end = region.end == std::numeric_limits<std::uint64_t>::max() ? region.end : region.end + 1;
    // Both bounds must fit a signed 64-bit position; the start is checked first, so only one
    // message is reported even if both are out of range.
    if (region.start > kMaxI64 || end > kMaxI64) {
        return Report(region.start > kMaxI64 ? "start is invalid i64" : "end is invalid i64")
            .context("Could not convert region string")
            .note(bug_report_note());
    }
    auto fetched = bam.fetch(region.contig, region.start, end);
    if (!fetched.ok()) return std::move(fetched).error().context("Could not fetch segment from BAM file");
    return success();
}

}  // namespace

Result<SegmentPileups> get_pileups(sequence::Readers& readers, const sequence::ChunkRegion& chunk,
                                   const variant_calling::VariantCallingParams& params,
                                   const require_tags::TagRequirement& requirement) {
    MELTOVA_SPAN(Info, "get_pileups");
    // Reads the reference segment before the alignments, so the pileup stream can be given the
    // bases when it is created.
    auto fetched = readers.segment(chunk, 2);
    if (!fetched.ok()) return std::move(fetched).error().context("Failed to fetch segment");
    auto segment = std::make_shared<const sequence::Segment>(std::move(fetched).value());
    MELTOVA_DEBUG("Processing region", log::kv("len", segment->seq.size()));

    // Reads are fetched over the chunk's own region, not the wider segment; columns before the
    // start that overlapping reads produce are skipped by the stream.
    auto positioned = fetch_reads(readers.bam, chunk.region);
    if (!positioned.ok()) {
        return std::move(positioned)
            .error()
            .context(fmt::format("Could not fetch region `{}` from BAM file", sequence::to_string(chunk.region)));
    }

    // Fails only through `create`, when `max_coverage` exceeds its cap.
    MELTOVA_TRY_ASSIGN(
        PileupStream stream,
        PileupStream::create(readers.bam, pileup::PileupReadFilter::create(params, requirement), segment, params));
    return SegmentPileups{std::move(segment), std::move(stream)};
}

}  // namespace meltova::process
