/*
 * Builds a calls-BED row from one htslib VCF or BCF record, reading the first sample only.
 * `from_vcf` first uses the CPG and CPGnovo INFO flags and the filters to decide whether the
 * record is kept. It then reads the contig name, alleles, the M5mC value, read depth, the four
 * strand counts, GT and the two score fields. Each helper in the anonymous namespace turns htslib
 * return codes into reports or absent values. The filter and allele blocks must be unpacked before
 * those fields are used.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>
#include <htslib/vcf.h>

#include "bed/meltova1/meltova1_bed_format.hpp"
#include "meltova-types/codec/utf8.hpp"
#include "meltova-vcf/genotype_allele.hpp"
#include "meltova-vcf/standard_fields.hpp"
#include "utils/report_hook.hpp"
#include "vcf/format.hpp"
#include "vcf/genotype_tag_from_vcf.hpp"
#include "vcf/methylation_values.hpp"
#include "vcf/strand_info_field.hpp"

// Reading a VCF record as a calls-BED row. The record comes from outside (a user's VCF or BCF), so every value is
// checked: counts must be present and not negative, and numeric FORMAT values are read by their stored type, which
// in BCF may be an integer type where the header declares Float.

namespace meltova::bed {

namespace {

// Values of an htslib integer buffer, stored as int32, that mean "no value".
bool is_absent(std::int32_t value) noexcept { return value == bcf_int32_missing || value == bcf_int32_vector_end; }

// The first value of the first sample of a FORMAT field, by its stored type, widened to double. Not present when
// the field is not in the record, has no sample, or holds no value (vector end); htslib's missing value (".") is
// present and `missing`.
struct FirstValue {
    bool present = false;
    bool missing = false;
    double value = 0.0;
};

FirstValue first_format_value(const vcf::RecordView& view, const char* id) {
    // Only sample 0 is read: `format->p` starts with the first sample's values, and `format->n`
    // counts values per sample.
    if (bcf_hdr_nsamples(view.header) < 1) return {};
    bcf_fmt_t* format = bcf_get_fmt(view.header, view.record, id);
    if (format == nullptr || format->p == nullptr || format->n < 1) return {};
    const std::uint8_t* data = format->p;
    // Each integer width has its own missing and vector-end sentinels, so each case passes the
    // pair for its stored type. Vector end means no value, and missing means ".".
    const auto integer = [&](std::int64_t value, std::int64_t missing, std::int64_t end) -> FirstValue {
        if (value == end) return {};
        if (value == missing) return {true, true, 0.0};
        return {true, false, static_cast<double>(value)};
    };
    switch (format->type) {
        case BCF_BT_FLOAT: {
            float value = 0.0F;
            // `memcpy` reads the value from the byte buffer without relying on its alignment.
            std::memcpy(&value, data, sizeof value);
            if (bcf_float_is_vector_end(value)) return {};
            if (bcf_float_is_missing(value)) return {true, true, 0.0};
            return {true, false, static_cast<double>(value)};
        }
        case BCF_BT_INT8:
            // The byte is read as signed so that it compares correctly with the negative int8
            // sentinels.
            return integer(static_cast<std::int8_t>(data[0]), bcf_int8_missing, bcf_int8_vector_end);
        case BCF_BT_INT16: {
            std::int16_t value = 0;
            std::memcpy(&value, data, sizeof value);
            return integer(value, bcf_int16_missing, bcf_int16_vector_end);
        }
        case BCF_BT_INT32: {
            std::int32_t value = 0;
            std::memcpy(&value, data, sizeof value);
            return integer(value, bcf_int32_missing, bcf_int32_vector_end);
        }
        default:
            // Any other stored type, such as character data, counts as no value.
            return {};
    }
}

// A score truncated toward zero into int32, saturating; no value, the missing value and NaN give 0.
double score_of(const FirstValue& first) {
    // Example: 37.9 gives 37, -2.5 gives -2, and 5e10 is clamped to 2147483647.
    if (!first.present || first.missing || std::isnan(first.value)) return 0.0;
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    return std::trunc(std::clamp(first.value, kMin, kMax));
}

// The INFO integers of `id`; a read failure (undeclared, wrong type) is a report, an absent field nothing.
struct InfoIntegers {
    std::vector<std::int32_t> values;
    bool present = false;
};

Result<InfoIntegers> info_integers(const vcf::RecordView& view, const char* id) {
    int32_t* buffer = nullptr;
    int count = 0;
    // htslib returns the number of values, -1 for a field not in the header, -2 for a type clash,
    // and -3 for a field absent from this record. It allocates `buffer`, which is copied and then
    // freed on every path.
    const int result = bcf_get_info_int32(view.header, view.record, id, &buffer, &count);
    InfoIntegers out;
    if (result >= 0) out = {std::vector<std::int32_t>(buffer, buffer + result), true};
    std::free(buffer);
    // -3 is a success with `present` false, since an absent field is not an error here.
    if (result >= 0 || result == -3) return out;
    switch (result) {
        case -1:
            return Report(fmt::format("INFO field {} is not defined in the header", id));
        case -2:
            return Report(fmt::format("INFO field {} is not an Integer field", id));
        default:
            return Report(fmt::format("htslib could not read INFO field {} (error {})", id, result));
    }
}

Result<std::string_view> contig_name(const vcf::RecordView& view) {
    const int rid = view.record->rid;
    // A negative rid means the record names no contig.
    if (rid < 0) return Report("Record has no ID").context("Could not fetch contig name");
    // The id must lie inside the header's contig dictionary before `bcf_hdr_id2name` indexes it.
    if (rid >= view.header->n[BCF_DT_CTG]) {
        return Report(fmt::format("contig id {} is not in the header", rid))
            .context("Header does not contain ID")
            .context("Could not fetch contig name");
    }
    const std::string_view name = bcf_hdr_id2name(view.header, rid);
    // The name is a view into the header's dictionary, so it lives only as long as the header;
    // invalid UTF-8 is rejected.
    if (!mpk::is_valid_utf8({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()})) {
        return Report("Contig name is not valid UTF-8").context("Could not fetch contig name");
    }
    return name;
}

Result<metrics::MethylationEvidenceStrandInfo> strand_counts(const vcf::RecordView& view) {
    auto fetched = info_integers(view, vcf_record::kMethylationStrandInfo.id);
    if (!fetched.ok()) {
        return std::move(fetched)
            .error()
            .context("Failed to fetch field")
            .context("Failed to read methylation evidence strand info");
    }
    const auto fail = [](std::string message) {
        return Report(std::move(message)).context("Failed to read methylation evidence strand info");
    };
    if (!fetched->present) return fail("field not set");
    const std::vector<std::int32_t>& values = fetched->values;
    // Exactly four counts are required: a field with three values, or one holding "." or -1, is
    // rejected.
    if (values.size() != 4) return fail("field has invalid length");
    for (const std::int32_t value : values) {
        if (is_absent(value) || value < 0) return fail("field has a missing or negative count");
    }
    return metrics::MethylationEvidenceStrandInfo{
        static_cast<std::uint32_t>(values[0]), static_cast<std::uint32_t>(values[1]),
        static_cast<std::uint32_t>(values[2]), static_cast<std::uint32_t>(values[3])};
}

Result<std::uint64_t> read_depth(const vcf::RecordView& view) {
    auto fetched = info_integers(view, vcf::kReadDepthInfo.id);
    if (!fetched.ok()) return std::move(fetched).error().context("Could not fetch read depth from record");
    // Unlike the strand counts, an absent or "." depth is no error. It reads as 0, which
    // `from_vcf` treats as uncovered.
    if (!fetched->present || fetched->values.empty() || is_absent(fetched->values[0])) return std::uint64_t{0};
    if (fetched->values[0] < 0) {
        return Report(fmt::format("the read depth {} is negative", fetched->values[0]))
            .context("Could not fetch read depth from record");
    }
    return static_cast<std::uint64_t>(fetched->values[0]);
}

std::optional<metrics::GenotypeTag> genotype_of(const vcf::RecordView& view) {
    const int samples = bcf_hdr_nsamples(view.header);
    if (samples < 1) return std::nullopt;
    // htslib ends the process on a GT field that is not stored as integers; such a field is no genotype.
    const bcf_fmt_t* field = bcf_get_fmt(view.header, view.record, "GT");
    if (field == nullptr ||
        (field->type != BCF_BT_INT8 && field->type != BCF_BT_INT16 && field->type != BCF_BT_INT32)) {
        return std::nullopt;
    }
    int32_t* buffer = nullptr;
    int count = 0;
    const int total = bcf_get_genotypes(view.header, view.record, &buffer, &count);
    boost::container::small_vector<vcf::GenotypeAllele, 2> alleles;
    if (total > 0) {
        // `total` counts values across all samples, so dividing by the sample count gives the
        // ploidy. Only the first `ploidy` values (sample 0) are read, and reading stops early at
        // vector end for a shorter genotype.
        const int ploidy = total / samples;
        for (int i = 0; i < ploidy && buffer[i] != bcf_int32_vector_end; ++i) {
            alleles.push_back(vcf::GenotypeAllele::from_bcf(buffer[i]));
        }
    }
    std::free(buffer);
    // The buffer is freed before this early return, so every path releases it.
    if (total <= 0) return std::nullopt;
    auto tag = vcf_record::genotype_tag_from_alleles({alleles.data(), alleles.size()});
    // An allele list the tag cannot represent gives no genotype rather than an error.
    if (!tag.ok()) return std::nullopt;
    return *tag;
}

}  // namespace

Result<std::optional<Meltova1BedFormat>> Meltova1BedFormat::from_vcf(vcf::RecordView view,
                                                                     const BedRecordsFilterParams& filter) {
    bcf1_t* record = view.record;
    // VCF positions start at 1; htslib reads POS 0 as -1.
    if (record->pos < 0) return Report(fmt::format("Record has POS {}, before the first base", record->pos + 1));
    const bool cpg = bcf_get_info_flag(view.header, record, vcf_record::kCpgInfo.id, nullptr, nullptr) == 1;
    const bool novo = bcf_get_info_flag(view.header, record, vcf_record::kDeNovoCpgInfo.id, nullptr, nullptr) == 1;
    // `d.n_flt` and `bcf_has_filter` read the filter block, which must be unpacked first.
    if (bcf_unpack(record, BCF_UN_FLT) != 0) return Report("htslib could not unpack the filters of the record");
    std::string pass(vcf::kPassFilter.id);  // htslib takes the name as a mutable C string
    // A record with no filters set counts as passing, as does one whose filters include PASS.
    const bool passes = record->d.n_flt == 0 || bcf_has_filter(view.header, record, pass.data()) == 1;
    // Reference CpG records are kept whatever their filters; de novo ones only when passing.
    // Anything else gives no row rather than an error.
    if (!cpg && !(novo && passes)) return std::optional<Meltova1BedFormat>();

    MELTOVA_TRY_ASSIGN(const std::string_view contig, contig_name(view));
    // `d.allele` is filled only after the string block is unpacked.
    if (bcf_unpack(record, BCF_UN_STR) != 0) {
        return Report("htslib could not unpack the alleles").context("Failed to parse alleles");
    }
    if (record->n_allele < 1) return Report("Record has no reference allele");
    const std::string_view reference = record->d.allele[0];
    std::vector<std::string_view> alternatives;
    for (int i = 1; i < record->n_allele; ++i) alternatives.emplace_back(record->d.allele[i]);
    // `where` is the 1-based position used in the beta errors, for example "chr1:1001".
    const std::string where = fmt::format("{}:{}", contig, record->pos + 1);

    FirstValue beta = first_format_value(view, vcf_record::kMethylationFormat.id);
    MELTOVA_TRY_ASSIGN(const std::uint64_t coverage, read_depth(view));
    // Coverage is checked before the strand counts, so a dropped uncovered record is never
    // rejected for a bad strand-info field.
    if (coverage == 0 && !filter.include_empty) return std::optional<Meltova1BedFormat>();
    MELTOVA_TRY_ASSIGN(const metrics::MethylationEvidenceStrandInfo counts, strand_counts(view));

    const std::optional<metrics::GenotypeTag> tag = genotype_of(view);
    const types::Base reference_base = types::base_from_text(reference);
    // Without a readable GT the genotype stays reference/reference.
    GenotypeString genotype{reference_base, reference_base};
    if (tag) {
        boost::container::small_vector<types::Base, 4> bases;
        for (const std::string_view allele : alternatives) bases.push_back(types::base_from_text(allele));
        genotype = GenotypeString::from_genotype_tag(*tag, reference_base, {bases.data(), bases.size()});
    }
    const double gt_p_score = score_of(first_format_value(view, vcf_record::kGenotypeLikelihoodFormat.id));
    const double gt_conf_score = score_of(first_format_value(view, vcf_record::kGenotypeConfidenceFormat.id));

    // A passing reference CpG with a non-HomRef genotype has its beta forced to 0 when an
    // alternative is T (C reference) or A (any other reference). Example: reference C,
    // alternatives [T], genotype 0/1 gives beta 0.
    if (passes && cpg && tag && !std::holds_alternative<metrics::GenotypeTag::HomRef>(tag->value())) {
        const std::string_view converted = reference == "C" ? "T" : "A";
        for (const std::string_view allele : alternatives) {
            if (allele == converted) beta = {true, false, 0.0};
        }
    }

    Meltova1BedFormat row;
    // An absent M5mC value gives the default probability, while "." is an error. A present value
    // must lie in [0, 1]: 1.2, for example, fails `Probability::make` and is reported with a
    // bug-report note.
    if (beta.present) {
        if (beta.missing) {
            return Report(fmt::format("the FORMAT M5mC value of the record at {} is missing (\".\")", where))
                .context("Beta value out of range");
        }
        auto probability = types::Probability::make(beta.value);
        if (!probability.ok()) {
            return Report(
                       fmt::format("the FORMAT M5mC value {} of the record at {} is not in [0, 1]", beta.value, where))
                .context("Beta value out of range")
                .note(bug_report_note());
        }
        row.beta = *probability;
    } else {
        row.beta = types::Probability();
    }

    // A reference CpG takes its strand from the reference base: C is plus and anything else is
    // minus.
    if (cpg) {
        row.strand = reference == "C" ? CallStrand::Plus : CallStrand::Minus;
    } else {
        // For a de novo CpG, an alternative C gives plus; then an alternative G or a G reference
        // gives minus; then a C reference gives plus. Otherwise the strand stays Undetermined.
        // Example: reference A with alternative C gives plus.
        const auto has_alternative = [&](std::string_view base) {
            return std::find(alternatives.begin(), alternatives.end(), base) != alternatives.end();
        };
        if (has_alternative("C")) {
            row.strand = CallStrand::Plus;
        } else if (has_alternative("G") || reference == "G") {
            row.strand = CallStrand::Minus;
        } else if (reference == "C") {
            row.strand = CallStrand::Plus;
        }
    }
    // A record with both flags counts as a reference row, as in `from_metrics`.
    row.de_novo = !cpg;
    row.chr = sequence::ShortString(contig);
    // htslib's `pos` is 0-based and non-negative after the check above, so it is used as `start`
    // unchanged.
    row.start = static_cast<std::uint64_t>(record->pos);
    row.coverage = coverage;
    row.unmod = counts.unmod;
    row.mod = counts.modified;
    row.no_snp = counts.no_snp;
    row.snp = counts.snp;
    row.genotype = genotype;
    row.gt_p_score = gt_p_score;
    row.gt_conf_score = gt_conf_score;
    return std::optional<Meltova1BedFormat>(std::move(row));
}

}  // namespace meltova::bed
