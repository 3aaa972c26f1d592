#include "vcf/sequence_context_info.hpp"

#include <fmt/format.h>

namespace meltova::vcf_record {

Status write_info(const types::SequenceContext& context, vcf::RecordView record) {
    const std::string letters = context.sc5();
    const int status = bcf_update_info_string(record.header, record.record, kSequenceContextInfo.id, letters.c_str());
    if (status < 0) {
        return Report(fmt::format("htslib refused the INFO field {} (status {})", kSequenceContextInfo.name(), status))
            .context("Failed to set field");
    }
    return success();
}

}  // namespace meltova::vcf_record
