#pragma once

#include <array>
#include <optional>

#include "meltova-types/sequence_context.hpp"
#include "meltova-vcf/standard_fields.hpp"
#include "metrics/in_cpg.hpp"
#include "metrics/methylation_evidence_strand_info.hpp"
#include "vcf/field_config.hpp"
#include "vcf/info_fields.hpp"
#include "vcf/methylation_values.hpp"
#include "vcf/sequence_context_info.hpp"
#include "vcf/strand_info_field.hpp"

namespace meltova::vcf_record {

// Every INFO definition in header order (AD to CPGnovo, the OT key of a pair before its OB key).
inline constexpr std::array<vcf::reflect::Info, 23> kInfoDefinitions = {
    vcf::kAlleleReadDepthInfo,
    vcf::kBaseQualityInfo,
    vcf::kReadDepthInfo,
    vcf::kMappingQualityInfo,
    vcf::kMappingQuality0Info,
    vcf::kSamplesWithDataInfo,
    kStrandBiasOtInfo,
    kStrandBiasObInfo,
    kSequenceContextInfo,
    vcf::kAlleleFrequencyInfo,
    kAlleleBaseQualityInfo,
    kAlleleMapQualityInfo,
    kStrandBaseQualityOtInfo,
    kStrandBaseQualityObInfo,
    kStrandMappingQualityOtInfo,
    kStrandMappingQualityObInfo,
    kPositionInReadInfo,
    kEntropyInfo,
    kNumAlignedBasesInfo,
    kNumIndelsInfo,
    kMethylationStrandInfo,
    kCpgInfo,
    kDeNovoCpgInfo,
};

// The INFO values of one record, one member per field number (see `Field`). Lists per allele follow the record's
// alleles, REF first; lists per ALT allele follow the ALT order.
//
// Thread safety: a value type.
struct Info {
    using Config = FieldConfig;

    vcf::AlleleReadDepth allele_read_depth;                          // 0 AD
    vcf::BaseQuality base_quality;                                   // 1 BQ
    vcf::ReadDepth read_depth;                                       // 2 DP
    vcf::MappingQuality mapping_quality;                             // 3 MQ
    vcf::MappingQuality0 mapping_quality0;                           // 4 MQ0
    vcf::SamplesWithData samples_with_data;                          // 5 NS
    AlleleSpecificStrandBias strand_bias;                            // 6 AS_SB_OT, AS_SB_OB
    types::SequenceContext sequence_context;                         // 7 SC5
    vcf::AlleleFrequency allele_frequency;                           // 8 AF
    AlleleBaseQuality allele_base_quality;                           // 9 ABQ
    AlleleMapQuality allele_map_quality;                             // 10 AMQ
    StrandSpecificBaseQuality strand_base_quality;                   // 11 AS_SS_BQ_OT, AS_SS_BQ_OB
    StrandSpecificMappingQuality strand_mapping_quality;             // 12 AS_SS_MQ_OT, AS_SS_MQ_OB
    PositionInRead position_in_read;                                 // 13 PIR
    Entropy entropy;                                                 // 14 ENT100
    NumAlignedBases num_aligned_bases;                               // 15 NAB
    NumIndels num_indels;                                            // 16 NOI
    metrics::MethylationEvidenceStrandInfo methylation_strand_info;  // 17 M5mC_Strands
    metrics::InCpG cpg = metrics::InCpG::No;                         // 18 CPG
    std::optional<DeNovoCpGCandidate> denovo_cpg;                    // 19 CPGnovo

    // Appends the 23 INFO definitions, whatever the configuration.
    static Status write_header(bcf_hdr_t* header);
    // Writes the enabled fields in field-number order, stopping at the first failure.
    Status write(vcf::BcfLine& record, const FieldConfig& config) const;
};

static_assert(vcf::WriteToVcf<Info>);

}  // namespace meltova::vcf_record
