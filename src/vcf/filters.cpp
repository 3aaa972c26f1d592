#include "vcf/filters.hpp"

#include <string>

#include <fmt/format.h>

namespace meltova::vcf_record {

Status Filters::write_header(bcf_hdr_t* header) {
    vcf::append_definitions<vcf::reflect::Filter>(header, kFilterDefinitions);
    return success();
}

Status Filters::write(vcf::RecordView record, const FieldConfig&) const {
    if (ids_.empty()) {
        const int status = bcf_update_filter(record.header, record.record, nullptr, 0);
        if (status < 0) {
            return Report(fmt::format("htslib refused to clear the filters (status {})", status))
                .context("Failed to clear filters");
        }
        return success();
    }
    for (const sequence::ShortString& id : ids_) {
        const std::string name(id.view());
        // FILTER, INFO and FORMAT share one dictionary of identifiers: the entry must be defined as a FILTER.
        const int number =
            name.find('\0') == std::string::npos ? bcf_hdr_id2int(record.header, BCF_DT_ID, name.c_str()) : -1;
        if (number < 0 || !bcf_hdr_idinfo_exists(record.header, BCF_HL_FLT, number)) {
            return Report(fmt::format("The header defines no FILTER {}", id.view()))
                .context(fmt::format("Failed to push filter {}", id.view()));
        }
        const int status = bcf_add_filter(record.header, record.record, number);
        if (status < 0) {
            return Report(fmt::format("htslib refused the FILTER {} (status {})", id.view(), status))
                .context(fmt::format("Failed to push filter {}", id.view()));
        }
    }
    return success();
}

}  // namespace meltova::vcf_record
