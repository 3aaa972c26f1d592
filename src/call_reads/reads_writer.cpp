/*
 * Drains the ordered parts into one BED writer in segment order, then completes the stream and
 * finishes the file into a staged output.
 */
#include "call_reads/reads_writer.hpp"

#include <utility>

#include "bed/writer/bed_writer.hpp"

namespace meltova::call_reads {

Result<StagedOutput> write_reads(const PerReadParams& params, ordered_channel::PartStream<PerReadLines>& parts) {
    auto writer = params.bed_reads.writer();
    if (!writer.ok()) return std::move(writer).error().context("Failed to open BED file");
    // A null part ends the loop; whether every segment arrived is left to complete below.
    while (PerReadLines* rows = parts.next()) {
        if (Status written = writer->write_part(rows->part(), rows->contig().view()); !written.ok()) {
            return std::move(written).error().context("Failed to write BED record");
        }
    }
    // A failed run stops handing out segments: its output is dropped, not completed.
    MELTOVA_TRY(parts.complete().with_context([] { return "Failed to complete the BED output"; }));
    return std::move(writer).value().finish().with_context([] { return "Failed to close BED writer"; });
}

}  // namespace meltova::call_reads
