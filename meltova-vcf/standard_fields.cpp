/*
 * Implements write for the standard field wrappers by passing each one's data as a span to the
 * shared writers, under the id of its header definition. It also looks up PASS in a header. A
 * single value becomes a one-element span, while AF, AD and GT pass their lists through values_of.
 * AF, AD and FORMAT DP wrap a failure with a context naming section, field and type; the other
 * writers' errors are returned unchanged.
 */
#include "meltova-vcf/standard_fields.hpp"

#include <span>

#include <fmt/format.h>

#include "meltova-vcf/value_writers.hpp"

namespace meltova::vcf {

namespace {

// Builds the context message only on failure.
template <class Definition>
auto field_context(std::string_view section, const Definition& definition) {
    // The lambda holds the definition by reference, so the definition must outlive it; each caller
    // here passes an inline constant.
    return [section, &definition] {
        return fmt::format("Failed to write {} field {} (type {})", section, definition.name(), definition.type);
    };
}

}  // namespace

Status ReadDepth::write(BcfLine& record) const {
    return write_info_values(record, kReadDepthInfo.id, std::span<const std::size_t>(&value, 1));
}

Status BaseQuality::write(BcfLine& record) const {
    return write_info_values(record, kBaseQualityInfo.id, std::span<const types::RootMeanSquare>(&value, 1));
}

Status MappingQuality::write(BcfLine& record) const {
    return write_info_values(record, kMappingQualityInfo.id, std::span<const types::RootMeanSquare>(&value, 1));
}

Status AlleleFrequency::write(BcfLine& record) const {
    return write_info_values(record, kAlleleFrequencyInfo.id, values_of(values))
        .with_context(field_context("info", kAlleleFrequencyInfo));
}

Status AlleleReadDepth::write(BcfLine& record) const {
    return write_info_values(record, kAlleleReadDepthInfo.id, values_of(values))
        .with_context(field_context("info", kAlleleReadDepthInfo));
}

Status MappingQuality0::write(BcfLine& record) const {
    return write_info_values(record, kMappingQuality0Info.id, std::span<const std::size_t>(&value, 1));
}

Status SamplesWithData::write(BcfLine& record) const {
    return write_info_values(record, kSamplesWithDataInfo.id, std::span<const std::size_t>(&value, 1));
}

Status SampleReadDepth::write(BcfLine& record) const {
    return write_format_values(record, kSampleReadDepthFormat.id, std::span<const std::size_t>(&value, 1))
        .with_context(field_context("format", kSampleReadDepthFormat));
}

// write_genotype always writes under the id "GT" itself, so kGenotypeFormat's id is not read here.
Status Genotype::write(BcfLine& record) const { return write_genotype(record, values_of(alleles)); }

Result<int> Pass::id_from_header(const bcf_hdr_t* header) {
    const int id = bcf_hdr_id2int(header, BCF_DT_ID, kDefinition.id);
    // A negative id means the name is not in the dictionary at all. A name defined only as INFO or
    // FORMAT fails the FLT check instead.
    if (id < 0 || !bcf_hdr_idinfo_exists(header, BCF_HL_FLT, id)) {
        return Report("The header defines no PASS filter");
    }
    return id;
}

}  // namespace meltova::vcf
