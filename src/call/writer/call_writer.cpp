/*
 * Opens the VCF-like and calls-BED outputs of a `call` run, hands workers the settings they format
 * records with, and writes the formatted parts in stream order. `open` copies the formatting
 * settings into `formatting_` and records which outputs are BGZF. `formatter` builds one
 * RecordFormatter per worker from those settings. `run` writes each part through `write_part` and
 * ends with `close`, which finishes both outputs before committing them together.
 */
#include "call/writer/call_writer.hpp"

#include <utility>

#include "call/writer/header_metadata.hpp"
#include "progress.hpp"
#include "utils/file_size_limit.hpp"
#include "utils/logging.hpp"
#include "utils/staged_output.hpp"
#include "utils/thread_name.hpp"

namespace meltova::call {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::writer";
constexpr std::string_view kVcfWriterFailure = "Failed to create VCF writer";

}  // namespace

Result<CallWriter> CallWriter::open(const CallParams& params, std::span<const sequence::ChunkRegion> segments,
                                    std::span<const std::string> arguments) {
    // Every failure while opening gets "VCF writer error" as its outer context, BED-writer
    // failures included.
    return open_outputs(params, segments, arguments).with_context([] { return "VCF writer error"; });
}

Result<CallWriter> CallWriter::open_outputs(const CallParams& params, std::span<const sequence::ChunkRegion> segments,
                                            std::span<const std::string> arguments) {
    CallWriter writer;
    writer.vcf_path_ = params.vcf.vcf;
    writer.bed_path_ = params.bed.bed;
    writer.formatting_.filters = params.record_filters;
    writer.formatting_.error_model = params.variant_calling.error_model;
    // Without --no-ml the threshold is read with `value()`, which expects it to be set; with
    // --no-ml, `ml_threshold` stays empty.
    if (!params.ml.no_ml) writer.formatting_.ml_threshold = params.ml.ml.value();
    writer.formatting_.bed_filters = params.bed.filters;

    MELTOVA_TRY_ASSIGN(const std::vector<std::string> metadata, header_metadata(params, arguments));
    // The threads htslib starts for the VCF output go by the name "bgzf".
    const ChildThreadName compression("bgzf");
    auto vcf = params.vcf.writer(segments, metadata);
    if (!vcf.ok()) {
        Report error = std::move(vcf).error();
        // The context is added only when the chain does not already begin with it, so the message
        // appears once.
        if (error.chain().front() != kVcfWriterFailure) error.context(std::string(kVcfWriterFailure));
        return error;
    }
    writer.vcf_ = std::move(*vcf);
    auto bed = params.bed.writer();
    if (!bed.ok()) return std::move(bed).error().context("Failed to create BED writer");
    writer.bed_ = std::move(*bed);
    writer.formatting_.bed = writer.bed_.has_value();
    // `mpk` is true only when a VCF-like output was opened and it has a record stream.
    writer.formatting_.mpk = writer.vcf_ && writer.vcf_->mpk() != nullptr;
    writer.bed_compressed_ = writer.bed_ && writer.bed_->compressed();
    writer.vcf_compressed_ = writer.vcf_ && writer.vcf_->compressed();
    return writer;
}

Result<RecordFormatter> CallWriter::formatter(std::size_t workers) const {
    std::optional<vcf::VcfEncoder<vcf_record::Record>> encoder;
    // Only a VCF or BCF output gets an encoder; a record stream or an absent VCF-like output
    // leaves it empty.
    if (vcf_ && vcf_->vcf() != nullptr) {
        auto made = vcf_->vcf()->encoder();
        if (!made.ok()) return std::move(made).error();
        encoder.emplace(std::move(made).value());
    }
    RecordFormatter::Settings settings = formatting_;
    // Each output's part compression comes from whether that output is BGZF and from the worker
    // count.
    settings.bed_compression = bgzf::part_compression(bed_compressed_, workers);
    settings.vcf_compression = bgzf::part_compression(vcf_compressed_, workers);
    return RecordFormatter(settings, std::move(encoder));
}

Status CallWriter::run(ordered_channel::PartStream<FormattedPart>& parts) && {
    MELTOVA_SPAN(Debug, "writer", log::kv("vcf", vcf_path_.has_value()), log::kv("bed", bed_.has_value()));
    // `next` returns null once the stream ends; each part is written before the next one is
    // requested.
    while (FormattedPart* part = parts.next()) {
        MELTOVA_SPAN(Debug, "recv_records", log::kv("records", part->records));
        MELTOVA_TRY(write_part(*part));
    }
    // A failed run stops handing out segments: its outputs are dropped, not completed.
    MELTOVA_TRY(parts.complete().with_context([] { return "Failed to complete the outputs"; }));
    // This is reached only after the stream completed, so a partial run never commits its outputs.
    return close();
}

Status CallWriter::write_part(FormattedPart& part) {
    const std::string_view contig = part.contig.view();
    if (bed_) {
        MELTOVA_TRY(bed_->write_part(part.bed, contig).with_context([] { return "Failed to write record to BED"; }));
    }
    if (!vcf_) return success();
    vcf_writer::Writer::Mpk* stream = vcf_->mpk();
    if (stream == nullptr) {
        return vcf_->write_part(part.vcf, contig).with_context([] { return "Failed to write VCF record"; });
    }
    // For a record stream the part's plain text holds the encoded entries back to back, and each
    // entry's `text_end` closes its slice. For example, ends 10 and 25 give bytes [0,10) and
    // [10,25), and each slice is added as one encoded record.
    const std::string_view text = part.vcf.plain_text();
    std::size_t begin = 0;
    for (const bgzf::Entry& entry : part.vcf.entries()) {
        const std::string_view bytes = text.substr(begin, entry.text_end - begin);
        begin = entry.text_end;
        const std::span<const std::uint8_t> encoded(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        MELTOVA_TRY(report_size_limit(vcf_->staged(), stream->add_encoded(encoded)).with_context([] {
            return "Failed to write MessagePack VCF record";
        }));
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
    // A null pointer stands for an output that was not opened; nothing is committed unless both
    // finishes succeeded.
    MELTOVA_TRY(commit_outputs({vcf ? &*vcf : nullptr, bed ? &*bed : nullptr}).context("Failed to write the outputs"));
    if (vcf) MELTOVA_INFO("Wrote VCF output", log::kv("file", *vcf_path_));
    if (bed) MELTOVA_INFO("Wrote BED output", log::kv("file", *bed_path_));
    return success();
}

}  // namespace meltova::call
