#pragma once

#include <array>
#include <optional>

#include <boost/container/small_vector.hpp>

#include "meltova-vcf/phred.hpp"
#include "meltova-vcf/standard_fields.hpp"
#include "metrics/methylated.hpp"
#include "vcf/field_config.hpp"
#include "vcf/methylation_values.hpp"

namespace meltova::vcf_record {

inline constexpr vcf::reflect::Format kGenotypeLikelihoodFormat{vcf::FormatFieldNumber::per_genotype(), "GL",
                                                                "Genotype likelihoods, Phred-scaled", "Float",
                                                                vcf::value_type_name<std::optional<vcf::Phred>>};
inline constexpr vcf::reflect::Format kGenotypeConfidenceFormat{vcf::FormatFieldNumber::per_genotype(), "GC",
                                                                "Genotype confidence, Phred-scaled", "Float",
                                                                vcf::value_type_name<std::optional<vcf::Phred>>};
inline constexpr vcf::reflect::Format kMachineLearningFormat{
    vcf::FormatFieldNumber::per_alt_allele(), "ML",
    "Prediction of methylation/variant likelihood by meltova's machine learning model", "Float",
    vcf::value_type_name<double>};

// Every FORMAT definition in header order. GL and GC are declared Float but written as whole Phred numbers.
inline constexpr std::array<vcf::reflect::Format, 6> kFormatDefinitions = {
    vcf::kGenotypeFormat,        kGenotypeLikelihoodFormat, kGenotypeConfidenceFormat,
    vcf::kSampleReadDepthFormat, kMethylationFormat,        kMachineLearningFormat,
};

// The FORMAT values of the one sample, one member per field number 20 to 25.
//
// Thread safety: a value type.
struct Format {
    using Config = FieldConfig;
    using Phreds = boost::container::small_vector<std::optional<vcf::Phred>, 3>;

    vcf::Genotype genotype;                               // 20 GT
    Phreds likelihoods;                                   // 21 GL; absent values are skipped
    Phreds confidences;                                   // 22 GC; absent values are skipped
    vcf::SampleReadDepth read_depth;                      // 23 DP
    metrics::Methylated methylation;                      // 24 M5mC; `Unknown` writes nothing
    boost::container::small_vector<double, 4> ml_scores;  // 25 ML, one per ALT allele

    // Appends the 6 FORMAT definitions, whatever the configuration.
    static Status write_header(bcf_hdr_t* header);
    // Writes the enabled fields in the order GT, GL, GC, DP, M5mC, ML, stopping at the first failure.
    Status write(vcf::BcfLine& record, const FieldConfig& config) const;
};

static_assert(vcf::WriteToVcf<Format>);

}  // namespace meltova::vcf_record
