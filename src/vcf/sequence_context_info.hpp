#pragma once

#include <string>

#include "meltova-types/sequence_context.hpp"
#include "meltova-vcf/field.hpp"
#include "meltova-vcf/value_type_name.hpp"

namespace meltova::vcf_record {

inline constexpr vcf::reflect::Info kSequenceContextInfo{vcf::InfoFieldNumber::fixed(1), "SC5",
                                                         "5-base sequence context centered on the variant position",
                                                         "String", vcf::value_type_name<std::string>};

// The INFO writer of SC5: the letters of the present bases, two before to two after ("ACG" at a segment's first
// position). Always writes one value; htslib's refusal is "Failed to set field".
Status write_info(const types::SequenceContext& context, vcf::BcfLine& record);

}  // namespace meltova::vcf_record
