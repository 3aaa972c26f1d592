/*
 * Writes one output line and its header by handing each part to its own writer. Header definitions
 * go FILTER, INFO, then FORMAT; a line goes fixed columns, filters, INFO, then each sample's
 * FORMAT values. Each step stops at the first failed part and wraps its error in context that
 * names that part.
 */
#include "vcf/record.hpp"

#include <string>

namespace meltova::vcf_record {

Status Record::write_header(bcf_hdr_t* header) {
    MELTOVA_TRY(Filters::write_header(header));
    MELTOVA_TRY(Info::write_header(header).context("Failed to write info header"));
    return Format::write_header(header).context("Failed to write format header");
}

Status Record::write(vcf::BcfLine& record, const FieldConfig& config) const {
    MELTOVA_TRY(fixed.write(record));
    MELTOVA_TRY(filters.write(record, config).with_context([] { return std::string("Failed to write filters"); }));
    MELTOVA_TRY(info.write(record, config).with_context([] { return std::string("Failed to write info"); }));
    // Samples are written in the order of `samples`. The first failing sample ends the line, with
    // the format context added before the samples context.
    for (const Format& sample : samples) {
        Status written = sample.write(record, config);
        if (!written.ok())
            return std::move(written).context("Failed to write format").context("Failed to write samples");
    }
    return success();
}

// Each definition table is copied in its own order, so the page lists fields as the header
// declares them.
VcfDescription Record::description() {
    return VcfDescription{{kFilterDefinitions.begin(), kFilterDefinitions.end()},
                          {kInfoDefinitions.begin(), kInfoDefinitions.end()},
                          {kFormatDefinitions.begin(), kFormatDefinitions.end()}};
}

}  // namespace meltova::vcf_record
