/*
 * Writes the single sample's FORMAT values. write_header declares the six definitions, and write
 * walks the enabled fields in the order GT, GL, GC, DP, M5mC, ML, returning the first failure.
 * Phred lists drop their absent entries, and an empty value list writes nothing, which leaves that
 * field unset on the record.
 */
#include "vcf/format.hpp"

#include <fmt/format.h>

#include "meltova-vcf/value_writers.hpp"

namespace meltova::vcf_record {

namespace {

// Builds the context message only on failure.
auto field_context(const vcf::reflect::Format& definition) {
    // The lambda captures the definition by reference, so the definition must outlive the returned
    // callable; every caller in this file passes a namespace-level constant.
    return [&definition] {
        return fmt::format("Failed to write format field {} (type {})", definition.name(), definition.type);
    };
}

Status write_phreds(vcf::BcfLine& record, const vcf::reflect::Format& definition, const Format::Phreds& values) {
    // Absent Phreds are dropped, so {10, none, 30} writes the two values 10 and 30, and the
    // written list can be shorter than the genotype count.
    boost::container::small_vector<vcf::Phred, 3> present;
    for (const auto& value : values) {
        if (value) present.push_back(*value);
    }
    if (present.empty()) return success();
    return vcf::write_format_values(record, definition.id, vcf::values_of(present))
        .with_context(field_context(definition));
}

}  // namespace

Status Format::write_header(bcf_hdr_t* header) {
    vcf::append_definitions<vcf::reflect::Format>(header, kFormatDefinitions);
    return success();
}

Status Format::write(vcf::BcfLine& record, const FieldConfig& config) const {
    if (config.enabled(Field::Genotype)) MELTOVA_TRY(genotype.write(record));
    if (config.enabled(Field::GenotypeLikelihood)) {
        MELTOVA_TRY(write_phreds(record, kGenotypeLikelihoodFormat, likelihoods));
    }
    if (config.enabled(Field::GenotypeConfidence)) {
        MELTOVA_TRY(write_phreds(record, kGenotypeConfidenceFormat, confidences));
    }
    if (config.enabled(Field::SampleReadDepth)) MELTOVA_TRY(read_depth.write(record));
    if (config.enabled(Field::Methylation)) {
        // An Unknown call yields no values, so the field is skipped; NoEvidence writes a single
        // 0.0, and Both writes two betas.
        const auto values = m5mc_values(methylation);
        if (!values.empty()) {
            MELTOVA_TRY(vcf::write_format_values(record, kMethylationFormat.id, vcf::values_of(values))
                            .with_context(field_context(kMethylationFormat)));
        }
    }
    if (config.enabled(Field::MachineLearning) && !ml_scores.empty()) {
        MELTOVA_TRY(vcf::write_format_values(record, kMachineLearningFormat.id, vcf::values_of(ml_scores))
                        .with_context(field_context(kMachineLearningFormat)));
    }
    return success();
}

}  // namespace meltova::vcf_record
