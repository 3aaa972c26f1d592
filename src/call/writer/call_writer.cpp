#include "call/writer/call_writer.hpp"

#include <utility>

#include <fmt/format.h>

#include "call/writer/header_metadata.hpp"
#include "progress.hpp"
#include "utils/logging.hpp"
#include "utils/report_hook.hpp"
#include "utils/staged_output.hpp"
#include "vcf/vcf_record_set.hpp"

namespace meltova::call {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::writer";
constexpr std::string_view kVcfWriterFailure = "Failed to create VCF writer";

}  // namespace

Result<CallWriter> CallWriter::open(const CallParams& params, std::span<const sequence::ChunkRegion> segments,
                                    std::span<const std::string> arguments) {
    return open_outputs(params, segments, arguments).with_context([] { return "VCF writer error"; });
}

Result<CallWriter> CallWriter::open_outputs(const CallParams& params, std::span<const sequence::ChunkRegion> segments,
                                            std::span<const std::string> arguments) {
    CallWriter writer;
    writer.vcf_path_ = params.vcf.vcf;
    writer.bed_path_ = params.bed.bed;
    writer.filters_ = params.record_filters;
    writer.error_model_ = params.variant_calling.error_model;
    if (!params.ml.no_ml) writer.ml_threshold_ = params.ml.ml.value();
    writer.bed_filters_ = params.bed.filters;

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

Status CallWriter::run(ordered_channel::PartStream<SegmentRecords>& parts) && {
    MELTOVA_SPAN(Debug, "writer", log::kv("vcf", vcf_path_.has_value()), log::kv("bed", bed_.has_value()));
    while (const SegmentRecords* records = parts.next()) {
        MELTOVA_SPAN(Debug, "recv_records", log::kv("records", records->size()));
        for (const metrics::PileupMetrics& record : *records) MELTOVA_TRY(write_record(record));
    }
    // A failed run stops handing out segments: its outputs are dropped, not completed.
    MELTOVA_TRY(parts.complete().with_context([] { return "Failed to complete the outputs"; }));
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
    // Both outputs are closed before either is renamed into place.
    std::optional<StagedOutput> vcf;
    std::optional<StagedOutput> bed;
    if (vcf_) {
        auto finished = vcf_->finish();
        if (!finished.ok()) return std::move(finished).error().context("Failed to close VCF writer");
        vcf = std::move(finished).value();
        vcf_.reset();
    }
    if (bed_) {
        auto finished = std::move(*bed_).finish();
        if (!finished.ok()) return std::move(finished).error().context("Failed to close BED writer");
        bed = std::move(finished).value();
        bed_.reset();
    }
    MELTOVA_TRY(commit_outputs({vcf ? &*vcf : nullptr, bed ? &*bed : nullptr}).context("Failed to write the outputs"));
    if (vcf) MELTOVA_INFO("Wrote VCF output", log::kv("file", *vcf_path_));
    if (bed) MELTOVA_INFO("Wrote BED output", log::kv("file", *bed_path_));
    return success();
}

}  // namespace meltova::call
