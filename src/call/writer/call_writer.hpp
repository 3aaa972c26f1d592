#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bed/meltova1/bed_records_filter_params.hpp"
#include "bed/meltova1/meltova1_bed_format.hpp"
#include "bed/writer/bed_writer.hpp"
#include "call/call_params.hpp"
#include "call/record_filters/record_filters.hpp"
#include "call/variant_calling/error_model.hpp"
#include "call/writer/record_pool.hpp"
#include "io/vcf_writer/writer.hpp"
#include "metrics/pileup_metrics.hpp"
#include "ordered_channel/part_channel.hpp"
#include "sequence/chunk_region.hpp"
#include "utils/result.hpp"
#include "vcf/vcf_record_set.hpp"

namespace meltova::call {

// Records of one segment's core, in position order.
using SegmentRecords = std::vector<metrics::PileupMetrics>;

// The channel item of `call`: the next records of a segment, sent by the worker `worker` (whose pool takes the vector
// back once written), or the mark of a failed segment, after which nothing is written.
struct RecordPart {
    SegmentRecords records;
    std::size_t worker = 0;
    bool failed = false;
    std::uint64_t past_end = 0;  // on a segment's last part: its reads that reach past the end of their sequence
};

// The ends of the channel from the workers to the writer: parts are grouped by the segment's number in the segment
// list.
using RecordSender = ordered_channel::PartSender<RecordPart>;
using RecordReceiver = ordered_channel::PartReceiver<RecordPart>;

// The outputs of one `call` run and the loop that writes the segments' records into them in segment order.
//
//   MELTOVA_TRY_ASSIGN(CallWriter writer, CallWriter::open(params, segments, arguments));  // headers written
//   Status written = std::move(writer).run(std::move(receiver));  // until every sender is gone
//
// A record is written when the record filters keep its position (`RecordFilters::keeps_position`): to the calls
// BED as its row, if it has one, and to the VCF-like output whole (record stream) or as the VCF records the filters
// scope (VCF, BCF). Every output is closed explicitly, the VCF-like output first; a failed close is an error.
//
// Ownership: owns the open outputs; holds no reference to the parameters or the segment list once opened. Thread
// safety: used by one thread at a time, moved to the writer thread.
class CallWriter {
  public:
    // Opens the outputs the parameters name and writes their headers: the metadata lines of `header_metadata` (from
    // `arguments`, the process arguments with the program name first) and the contigs of `segments`. No output is
    // opened for an absent path. Errors: "Failed to serialize config to JSON", "Failed to create VCF writer" or
    // "Failed to create BED writer", each over its cause.
    static Result<CallWriter> open(const CallParams& params, std::span<const sequence::ChunkRegion> segments,
                                   std::span<const std::string> arguments);

    // Receives the segments' parts in segment and part order until the channel is disconnected and drained, writes
    // their records, counts each segment for progress at its last part, then drops the receiver and closes the
    // outputs. On the first failure it returns at once, dropping the receiver (later sends fail) and the outputs,
    // which leave nothing at their paths; so does a run whose channel closed before every segment arrived, or that
    // reached the mark of a failed segment ("Failed to complete the outputs"). Errors:
    // "Failed to convert metrics to VCF record" (with the bug-report note), "Failed to write VCF record", "Failed to
    // write MessagePack VCF record", "Failed to write record to BED", "Failed to close VCF writer", "Failed to close
    // BED writer", each over its cause. Each part's vector, once written, goes back to its worker in `recycled` if
    // given.
    Status run(RecordReceiver receiver, RecordPool* recycled = nullptr) &&;

  private:
    using CallsBedWriter = bed::BedWriter<bed::Meltova1BedFormat>;

    CallWriter() = default;

    Status write_record(const metrics::PileupMetrics& record);
    Status close();

    std::optional<vcf_writer::Writer> vcf_;
    std::optional<CallsBedWriter> bed_;
    std::optional<std::string> vcf_path_;
    std::optional<std::string> bed_path_;
    record_filters::RecordFilters filters_;
    variant_calling::ErrorModel error_model_;
    std::optional<double> ml_threshold_;  // none with --no-ml
    bed::BedRecordsFilterParams bed_filters_;
    std::size_t segment_count_ = 0;
    vcf_record::VcfRecordSet records_;  // the VCF records of the position being written, reused
};

}  // namespace meltova::call
