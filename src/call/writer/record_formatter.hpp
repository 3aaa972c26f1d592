#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bed/meltova1/bed_records_filter_params.hpp"
#include "call/record_filters/record_filters.hpp"
#include "call/variant_calling/error_model.hpp"
#include "io/bgzf/text_part.hpp"
#include "meltova-types/codec/encoder.hpp"
#include "meltova-vcf/vcf_file.hpp"
#include "metrics/pileup_metrics.hpp"
#include "sequence/short_string.hpp"
#include "utils/result.hpp"
#include "vcf/record.hpp"
#include "vcf/vcf_record_set.hpp"

namespace meltova::call {

// Some of a segment's records, in position order, as their worker formatted them for the outputs: the calls-BED
// rows, and the VCF-like output's records (VCF lines, BCF records or record-stream entries), each output's bytes
// compressed into BGZF blocks when the output is. The writer writes the bytes as they are.
//
// Thread safety: a value type; filled on a worker, moved to the writer and back.
struct FormattedPart {
    sequence::ShortString contig;  // the segment's
    bgzf::TextPart bed;
    bgzf::TextPart vcf;
    std::size_t records = 0;  // the records formatted into the part, whether they are written or not

    // The memory the part holds.
    std::size_t held_bytes() const noexcept;
};

// The formatting of `call`'s records for the outputs of one run, the bytes the writer writes for them: a record is
// written when the record filters keep its position (`RecordFilters::keeps_position`): to the calls BED as its row,
// if it has one, and to the VCF-like output whole (record stream) or as the VCF records the filters scope (VCF,
// BCF). Made by `CallWriter::formatter`, one per worker.
//
// Thread safety: belongs to one thread; each worker has its own.
class RecordFormatter {
  public:
    struct Settings {
        record_filters::RecordFilters filters;
        variant_calling::ErrorModel error_model;
        std::optional<double> ml_threshold;  // none with --no-ml
        bed::BedRecordsFilterParams bed_filters;
        bool bed = false;  // a calls BED is written
        bool mpk = false;  // the VCF-like output is a record stream
        bgzf::TextPart::Compression bed_compression = bgzf::TextPart::Compression::None;  // of the calls BED's parts
        bgzf::TextPart::Compression vcf_compression = bgzf::TextPart::Compression::None;  // of the VCF or BCF file's
    };

    // `vcf`: the encoder of the VCF or BCF output, none for a record stream or no VCF-like output.
    RecordFormatter(const Settings& settings, std::optional<vcf::VcfEncoder<vcf_record::Record>> vcf)
        : settings_(settings), vcf_(std::move(vcf)) {}

    // Empties `part`, keeping its room, for records of `contig`.
    void start(FormattedPart& part, const sequence::ShortString& contig) const;
    // Appends what the outputs get of `record` to `part`. Errors: "Failed to convert metrics to VCF record" (with
    // the bug-report note), "Failed to write VCF record", "Failed to write MessagePack VCF record", "Failed to
    // write record to BED", each over its cause.
    Status add(const metrics::PileupMetrics& record, FormattedPart& part);
    // Moves what `part` holds past its last whole BGZF block into `next`, started for the same contig, so that the
    // parts of a segment make the blocks one part would (see `bgzf::TextPart::carry_into`).
    void carry(FormattedPart& part, FormattedPart& next) const;
    // Completes a segment's last `part` for the writer: compresses the rest of its text if the worker compresses.
    // Errors: "Failed to write VCF record" or "Failed to write record to BED" over the cause.
    Status finish(FormattedPart& part) const;

  private:
    Settings settings_;
    std::optional<vcf::VcfEncoder<vcf_record::Record>> vcf_;
    vcf_record::VcfRecordSet records_;  // the VCF records of the position being formatted, reused
    mpk::Encoder entry_;                // the record-stream entry being formatted, reused
};

}  // namespace meltova::call
