/*
 * Declares the 13 FILTER definitions and sets a record's FILTER column from the stored
 * identifiers, each of which must already be defined in that record's header.
 */
#include "vcf/filters.hpp"

#include <fmt/format.h>

namespace meltova::vcf_record {

Status Filters::write_header(bcf_hdr_t* header) {
    vcf::append_definitions<vcf::reflect::Filter>(header, kFilterDefinitions);
    return success();
}

Status Filters::write(vcf::BcfLine& record, const FieldConfig&) const {
    record.clear_filters();
    for (const sequence::ShortString& id : ids_) {
        const int number = record.filter_id(id.view());
        // A negative number means the header lacks this identifier; filters added before it stay
        // on the record.
        if (number < 0) {
            return Report(fmt::format("The header defines no FILTER {}", id.view()))
                .context(fmt::format("Failed to push filter {}", id.view()));
        }
        record.add_filter(number);
    }
    return success();
}

}  // namespace meltova::vcf_record
