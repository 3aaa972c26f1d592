#include "call_reads/reads_writer.hpp"

#include <optional>
#include <utility>

#include "bed/writer/bed_writer.hpp"
#include "utils/compression_pool.hpp"
#include "utils/thread_name.hpp"

namespace meltova::call_reads {

Result<StagedOutput> write_reads(const PerReadParams& params, ordered_channel::PartStream<PerReadLines>& parts) {
    std::optional<ChildThreadName> compression("bgzf");  // the name of the threads htslib starts here
    // Declared before the writer, which must be closed or dropped first.
    auto pool = compression_pool(params.total_threads);
    if (!pool.ok()) return std::move(pool).error().context("Failed to open BED file");
    auto writer = bed::BedWriter<PerReadLines>::open(params.bed_reads.bed, params.bed_reads.format(), pool->get())
                      .with_context([&] { return "Failed to create BED writer for " + params.bed_reads.bed; });
    compression.reset();
    if (!writer.ok()) return std::move(writer).error().context("Failed to open BED file");
    while (const PerReadLines* rows = parts.next()) {
        if (Status written = writer->write_record(*rows); !written.ok()) {
            return std::move(written).error().context("Failed to write BED record");
        }
    }
    // A failed run stops handing out segments: its output is dropped, not completed.
    MELTOVA_TRY(parts.complete().with_context([] { return "Failed to complete the BED output"; }));
    return std::move(writer).value().finish().with_context([] { return "Failed to close BED writer"; });
}

}  // namespace meltova::call_reads
