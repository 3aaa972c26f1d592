/*
 * Writes the SC5 INFO string of a position's sequence context through htslib.
 */
#include "vcf/sequence_context_info.hpp"

#include <fmt/format.h>

namespace meltova::vcf_record {

Status write_info(const types::SequenceContext& context, vcf::BcfLine& record) {
    const std::string letters = context.sc5();
    const int status = record.set_info_string(kSequenceContextInfo.id, letters);
    // htslib reports failure with a negative status, and that number is kept in the message.
    if (status < 0) {
        return Report(fmt::format("htslib refused the INFO field {} (status {})", kSequenceContextInfo.name(), status))
            .context("Failed to set field");
    }
    return success();
}

}  // namespace meltova::vcf_record
