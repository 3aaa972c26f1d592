/*
 * Turns pileup records, one at a time, into the bytes of the calls BED and the VCF-like output,
 * appending them to a part's BGZF text buffers. A worker calls `start` on a part, then `add` for
 * each record. After that it calls `carry` into the next part, or `finish` on the segment's last
 * part. `held_bytes` is the sum of both buffers.
 */
#include "call/writer/record_formatter.hpp"

#include "bed/meltova1/meltova1_bed_format.hpp"
#include "io/mpk/message_pack_writer.hpp"
#include "utils/report_hook.hpp"

namespace meltova::call {

namespace {

constexpr std::string_view kVcfFailure = "Failed to write VCF record";
constexpr std::string_view kBedFailure = "Failed to write record to BED";

}  // namespace

std::size_t FormattedPart::held_bytes() const noexcept { return bed.held_bytes() + vcf.held_bytes(); }

void RecordFormatter::start(FormattedPart& part, const sequence::ShortString& contig) const {
    part.contig = contig;
    part.bed.reset(settings_.bed_compression);
    part.vcf.reset(settings_.vcf_compression);
    part.records = 0;
}

Status RecordFormatter::add(const metrics::PileupMetrics& record, FormattedPart& part) {
    // The count is taken before the filter, so `records` counts every record offered; this is the
    // number the worker compares with `kRecordsPerPart`.
    ++part.records;
    if (!settings_.filters.keeps_position(record.tags)) return success();
    if (settings_.bed) {
        if (const std::optional<bed::Meltova1BedFormat> row =
                bed::Meltova1BedFormat::from_metrics(record, settings_.bed_filters)) {
            row->append_to(part.bed.text());
            // A BED row covers a single base, so its record is indexed from `start` to `start +
            // 1`.
            MELTOVA_TRY(
                part.bed.end_record(row->start, row->start + 1).with_context([] { return std::string(kBedFailure); }));
        }
    }
    // A record stream takes the whole record and returns before the VCF path; its entry is ended
    // with 0, 0 as its range.
    if (settings_.mpk) {
        entry_.clear();
        MELTOVA_TRY(record_stream::MessagePackWriter::encode_record(record, entry_).with_context([] {
            return "Failed to write MessagePack VCF record";
        }));
        part.vcf.text().append(reinterpret_cast<const char*>(entry_.bytes().data()), entry_.size());
        return part.vcf.end_record(0, 0);
    }
    if (!vcf_) return success();
    // One record can give several VCF records; the filters choose which are written. Each one is
    // ended with the begin and end the encoder reports for its last write.
    Status built =
        records_.assign(record, settings_.ml_threshold, settings_.error_model, &vcf_record::estimate_genotype);
    if (!built.ok()) {
        return std::move(built).error().context("Failed to convert metrics to VCF record").note(bug_report_note());
    }
    for (const vcf_record::Record* vcf_record : records_.to_vec(settings_.filters)) {
        MELTOVA_TRY(vcf_->encode(*vcf_record, part.vcf.text()).with_context([] { return std::string(kVcfFailure); }));
        MELTOVA_TRY(part.vcf
                        .end_record(static_cast<std::uint64_t>(vcf_->last_begin()),
                                    static_cast<std::uint64_t>(vcf_->last_end()))
                        .with_context([] { return std::string(kVcfFailure); }));
    }
    return success();
}

void RecordFormatter::carry(FormattedPart& part, FormattedPart& next) const {
    part.bed.carry_into(next.bed);
    part.vcf.carry_into(next.vcf);
}

Status RecordFormatter::finish(FormattedPart& part) const {
    // BED is completed before VCF; a BED failure returns without completing the VCF text.
    MELTOVA_TRY(part.bed.end_filling().with_context([] { return std::string(kBedFailure); }));
    return part.vcf.end_filling().with_context([] { return std::string(kVcfFailure); });
}

}  // namespace meltova::call
