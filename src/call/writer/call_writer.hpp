#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bed/meltova1/bed_records_filter_params.hpp"
#include "bed/meltova1/meltova1_bed_format.hpp"
#include "bed/writer/bed_writer.hpp"
#include "call/call_params.hpp"
#include "call/record_filters/record_filters.hpp"
#include "call/variant_calling/error_model.hpp"
#include "call/writer/record_formatter.hpp"
#include "io/vcf_writer/writer.hpp"
#include "metrics/pileup_metrics.hpp"
#include "ordered_channel/segment_pipeline.hpp"
#include "sequence/chunk_region.hpp"
#include "utils/result.hpp"
#include "vcf/vcf_record_set.hpp"

namespace meltova::call {

// The context of the writer's failures, as the driver reports them.
inline constexpr std::string_view kWriterFailure = "Error in writer thread";

// The outputs of one `call` run and the loop that writes the segments' records into them in segment order, as the
// workers formatted them with the writer's formatters (`RecordFormatter`).
//
//   MELTOVA_TRY_ASSIGN(CallWriter writer, CallWriter::open(params, segments, arguments));  // headers written
//   MELTOVA_TRY_ASSIGN(RecordFormatter formatter, writer.formatter(workers));             // one per worker
//   ... run_segments<FormattedPart>(..., [&](auto& parts) { return std::move(writer).run(parts); });
//
// Every output is closed explicitly, the VCF-like output first; a failed close is an error. The parts of the BGZF
// outputs are compressed into whole blocks, by the workers or, for a single worker, by the writer; the writer
// appends them and indexes their records as it goes.
//
// Ownership: owns the open outputs; holds no reference to the parameters or the segment list once opened. Thread
// safety: used by one thread at a time, moved to the writer thread.
class CallWriter {
  public:
    // Opens the outputs the parameters name and writes their headers: the metadata lines of `header_metadata` (from
    // `arguments`, the process arguments with the program name first) and the contigs of `segments`. No output is
    // opened for an absent path. Errors: "VCF writer error" over "Failed to serialize config to JSON", "Failed to
    // create VCF writer" or "Failed to create BED writer", each over its cause.
    static Result<CallWriter> open(const CallParams& params, std::span<const sequence::ChunkRegion> segments,
                                   std::span<const std::string> arguments);

    // A formatter of records for these outputs, for one of `workers` workers; its parts come compressed as
    // `bgzf::part_compression` has it (the writer compresses the rest: the same blocks). Errors: "Could not copy the
    // VCF header", "Could not allocate a VCF record".
    Result<RecordFormatter> formatter(std::size_t workers) const;

    // Writes the segments' parts as the stream hands them over, in segment and part order, then closes the outputs
    // once every segment came whole. On the first failure it returns at once, dropping the outputs, which leave
    // nothing at their paths; so does a run whose stream ended early ("Failed to complete the outputs"). Errors:
    // "Failed to write VCF record", "Failed to write MessagePack VCF record", "Failed to write record to BED",
    // "Failed to close VCF writer", "Failed to close BED writer", each over its cause.
    Status run(ordered_channel::PartStream<FormattedPart>& parts) &&;

  private:
    using CallsBedWriter = bed::BedWriter<bed::Meltova1BedFormat>;

    CallWriter() = default;

    static Result<CallWriter> open_outputs(const CallParams& params, std::span<const sequence::ChunkRegion> segments,
                                           std::span<const std::string> arguments);

    Status write_part(FormattedPart& part);
    Status close();

    std::optional<vcf_writer::Writer> vcf_;
    std::optional<CallsBedWriter> bed_;
    std::optional<std::string> vcf_path_;
    std::optional<std::string> bed_path_;
    RecordFormatter::Settings formatting_;
    bool bed_compressed_ = false;  // the calls BED is BGZF
    bool vcf_compressed_ = false;  // the VCF or BCF file is BGZF
};

}  // namespace meltova::call
