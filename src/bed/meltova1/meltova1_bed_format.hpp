#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bed/meltova1/bed_records_filter_params.hpp"
#include "bed/meltova1/genotype_string.hpp"
#include "bed/writer/bed_sink.hpp"
#include "meltova-types/probability.hpp"
#include "meltova-vcf/record_view.hpp"
#include "metrics/pileup_metrics.hpp"
#include "sequence/short_string.hpp"
#include "utils/result.hpp"

namespace meltova::bed {

// The strand of a calls-BED row: "+", "-" or ".".
enum class CallStrand : std::uint8_t { Plus, Minus, Undetermined };

// One row of the calls BED (format meltova1): a reference or de novo CpG position with its methylation estimate,
// strand, the read counts behind it, coverage, genotype and two Phred scores. `start` is 0-based; the row covers
// [start, start + 1).
//
//   chr1  1000  1001  .  0.73  +  5  9  0  0  14  C/C  0  0  REF
//
// Thread safety: a value type.
struct Meltova1BedFormat {
    static constexpr std::string_view kHeader =
        "#chr\tstart\tend\tname\tbeta_est\tstrand\tunmod\tmod\tno_snp\tsnp\tcoverage\tgenotype\tgt_p_score\t"
        "gt_conf_score\tcpg";

    sequence::ShortString chr;
    std::uint64_t start = 0;
    std::optional<types::Probability> beta;  // "." when absent
    CallStrand strand = CallStrand::Undetermined;
    std::uint32_t unmod = 0;
    std::uint32_t mod = 0;
    std::uint32_t no_snp = 0;
    std::uint32_t snp = 0;
    std::uint64_t coverage = 0;
    GenotypeString genotype;
    double gt_p_score = 0.0;     // Phred; written as a whole number 0 to 99
    double gt_conf_score = 0.0;  // Phred; written as a whole number 0 to 99
    bool de_novo = false;        // "NEW", else "REF"

    // Writes the 15 columns separated by tabs and "\n". The first output failure is returned unchanged and leaves
    // the line partly written.
    Status write(BedSink& sink) const;
    // Appends the line `write` writes to `out`.
    void append_to(std::string& out) const;

    // The row of a position that the output keeps: (covered, or `include_empty`) and a reference CpG, a de novo CpG
    // or its partner; nothing otherwise. Warns "why no beta?" when the methylation call is unknown.
    static std::optional<Meltova1BedFormat> from_metrics(const metrics::PileupMetrics& metrics,
                                                         const BedRecordsFilterParams& filter);

    // The row of a VCF record written by this program (first sample): a CPG record, or a passing CPGnovo record,
    // with coverage (or `include_empty`). Errors: "Record has POS 0, before the first base", "Could not fetch contig
    // name", "Failed to parse alleles", "Record has no reference allele", "Could not fetch read depth from record",
    // "Failed to read methylation evidence strand info", "Beta value out of range".
    static Result<std::optional<Meltova1BedFormat>> from_vcf(vcf::RecordView record,
                                                             const BedRecordsFilterParams& filter);

    friend bool operator==(const Meltova1BedFormat&, const Meltova1BedFormat&) = default;
};

}  // namespace meltova::bed
