#pragma once

#include <cstdint>

#include "meltova-vcf/field.hpp"
#include "meltova-vcf/value_type_name.hpp"
#include "metrics/methylation_evidence_strand_info.hpp"

namespace meltova::vcf_record {

inline constexpr vcf::reflect::Info kMethylationStrandInfo{
    vcf::InfoFieldNumber::fixed(4), "M5mC_Strands",
    "Number of reads that are evidence for unmodified, modified, no SNP, snp", "Integer",
    vcf::value_type_name<std::uint32_t>};

// The INFO writer of M5mC_Strands: the four counts unmod, modified, no_snp, snp as Integer values. Always writes
// four values; a count above 2^31 - 1 or htslib's refusal is "Failed to set M5mC_Strands field".
Status write_info(const metrics::MethylationEvidenceStrandInfo& info, vcf::BcfLine& record);

}  // namespace meltova::vcf_record
