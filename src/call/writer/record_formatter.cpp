#include "call/writer/record_formatter.hpp"

#include "bed/meltova1/meltova1_bed_format.hpp"
#include "io/mpk/message_pack_writer.hpp"
#include "utils/report_hook.hpp"

namespace meltova::call {

void FormattedPart::clear() noexcept {
    bed.clear();
    vcf.clear();
    vcf_ends.clear();
    records = 0;
}

std::size_t FormattedPart::held_bytes() const noexcept {
    return bed.capacity() + vcf.capacity() + vcf_ends.capacity() * sizeof(std::size_t);
}

Status RecordFormatter::add(const metrics::PileupMetrics& record, FormattedPart& part) {
    ++part.records;
    if (!settings_.filters.keeps_position(record.tags)) return success();
    if (settings_.bed) {
        if (const std::optional<bed::Meltova1BedFormat> row =
                bed::Meltova1BedFormat::from_metrics(record, settings_.bed_filters)) {
            row->append_to(part.bed);
        }
    }
    if (settings_.mpk) {
        entry_.clear();
        MELTOVA_TRY(record_stream::MessagePackWriter::encode_record(record, entry_).with_context([] {
            return "Failed to write MessagePack VCF record";
        }));
        part.vcf.append(reinterpret_cast<const char*>(entry_.bytes().data()), entry_.size());
        part.vcf_ends.push_back(part.vcf.size());
        return success();
    }
    if (!vcf_) return success();
    Status built =
        records_.assign(record, settings_.ml_threshold, settings_.error_model, &vcf_record::estimate_genotype);
    if (!built.ok()) {
        return std::move(built).error().context("Failed to convert metrics to VCF record").note(bug_report_note());
    }
    for (const vcf_record::Record* vcf_record : records_.to_vec(settings_.filters)) {
        MELTOVA_TRY(vcf_->encode(*vcf_record, part.vcf).with_context([] { return "Failed to write VCF record"; }));
        part.vcf_ends.push_back(part.vcf.size());
    }
    return success();
}

}  // namespace meltova::call
