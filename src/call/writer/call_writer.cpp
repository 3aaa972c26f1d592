#include "call/writer/call_writer.hpp"

#include <utility>

#include <fmt/format.h>

#include "call/writer/header_metadata.hpp"
#include "progress.hpp"
#include "sequence/alignment_reader.hpp"
#include "utils/logging.hpp"
#include "utils/report_hook.hpp"
#include "vcf/vcf_record_set.hpp"

namespace meltova::call {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::writer";
constexpr std::string_view kVcfWriterFailure = "Failed to create VCF writer";

}  // namespace

Result<CallWriter> CallWriter::open(const CallParams& params, std::span<const sequence::ChunkRegion> segments,
                                    std::span<const std::string> arguments) {
    CallWriter writer;
    writer.vcf_path_ = params.vcf.vcf;
    writer.bed_path_ = params.bed.bed;
    writer.filters_ = params.record_filters;
    writer.error_model_ = params.variant_calling.error_model;
    if (!params.ml.no_ml) writer.ml_threshold_ = params.ml.ml.value();
    writer.bed_filters_ = params.bed.filters;
    writer.segment_count_ = segments.size();

    MELTOVA_TRY_ASSIGN(const std::vector<std::string> metadata, header_metadata(params, arguments));
    auto vcf = params.vcf.writer(segments, metadata);
    if (!vcf.ok()) {
        Report error = std::move(vcf).error();
        if (error.chain().front() != kVcfWriterFailure) error.context(std::string(kVcfWriterFailure));
        return error;
    }
    writer.vcf_ = std::move(*vcf);
    auto bed = params.bed.writer();
    if (!bed.ok()) return std::move(bed).error().context("Failed to create BED writer");
    writer.bed_ = std::move(*bed);
    return writer;
}

Status CallWriter::run(RecordReceiver receiver, RecordPool* recycled) && {
    RecordReceiver parts = std::move(receiver);
    ProgressTracker progress(segment_count_);
    MELTOVA_SPAN(Debug, "writer", log::kv("vcf", vcf_path_.has_value()), log::kv("bed", bed_.has_value()));
    std::size_t received = 0;
    std::uint64_t past_end = 0;
    while (std::optional<ordered_channel::Part<RecordPart>> part = parts.recv()) {
        if (part->value.failed) break;
        past_end += part->value.past_end;
        const SegmentRecords& records = part->value.records;
        MELTOVA_SPAN(Debug, "recv_records", log::kv("records", records.size()));
        for (const metrics::PileupMetrics& record : records) MELTOVA_TRY(write_record(record));
        if (recycled != nullptr) recycled->give_back(part->value.worker, std::move(part->value.records));
        if (part->key.last) {
            progress.segment_done();
            ++received;
        }
    }
    // A failed run stops handing out segments: its outputs are dropped, not completed.
    if (received != segment_count_) {
        return Report(fmt::format("only {} of {} segments were processed", received, segment_count_))
            .context("Failed to complete the outputs");
    }
    sequence::warn_reads_past_end(past_end);
    return close();
}

Status CallWriter::write_record(const metrics::PileupMetrics& record) {
    if (!filters_.keeps_position(record.tags)) return success();
    if (bed_) {
        if (const std::optional<bed::Meltova1BedFormat> row =
                bed::Meltova1BedFormat::from_metrics(record, bed_filters_)) {
            MELTOVA_TRY(bed_->write_record(*row).with_context([] { return "Failed to write record to BED"; }));
        }
    }
    if (!vcf_) return success();
    if (vcf_writer::Writer::Mpk* stream = vcf_->mpk()) {
        return stream->add(record).with_context([] { return "Failed to write MessagePack VCF record"; });
    }
    Status built = records_.assign(record, ml_threshold_, error_model_, &vcf_record::estimate_genotype);
    if (!built.ok()) {
        return std::move(built).error().context("Failed to convert metrics to VCF record").note(bug_report_note());
    }
    vcf_writer::Writer::Vcf& file = *vcf_->vcf();
    for (const vcf_record::Record* vcf_record : records_.to_vec(filters_)) {
        MELTOVA_TRY(file.add(*vcf_record).with_context([] { return "Failed to write VCF record"; }));
    }
    return success();
}

Status CallWriter::close() {
    if (vcf_) {
        MELTOVA_TRY(vcf_->close().context("Failed to close VCF writer"));
        vcf_.reset();
        MELTOVA_INFO("Wrote VCF output", log::kv("file", *vcf_path_));
    }
    if (bed_) {
        MELTOVA_TRY(std::move(*bed_).close().context("Failed to close BED writer"));
        bed_.reset();
        MELTOVA_INFO("Wrote BED output", log::kv("file", *bed_path_));
    }
    return success();
}

}  // namespace meltova::call
