#pragma once

#include <boost/container/small_vector.hpp>

#include "meltova-vcf/fixed_fields.hpp"
#include "vcf/field_config.hpp"
#include "vcf/filters.hpp"
#include "vcf/format.hpp"
#include "vcf/info.hpp"
#include "vcf/vcf_description.hpp"

namespace meltova::vcf_record {

// One VCF data line of the program: the fixed columns, the INFO values, the FILTER identifiers and the FORMAT
// values of each sample in header order (the output has one sample). Which INFO and FORMAT fields are written is
// decided by the output's `FieldConfig`.
//
// Thread safety: a value type.
struct Record {
    using Config = FieldConfig;

    vcf::VcfFixedFields fixed;
    Info info;
    Filters filters;
    boost::container::small_vector<Format, 1> samples;

    // Appends every FILTER, INFO and FORMAT definition, in that order.
    static Status write_header(bcf_hdr_t* header);
    // Writes the whole line: the fixed columns, then "Failed to write filters", "Failed to write info", and
    // "Failed to write samples" over "Failed to write format" around the failing part.
    Status write(vcf::BcfLine& record, const FieldConfig& config) const;

    // The documentation of the whole field set, in header order.
    static VcfDescription description();
};

static_assert(vcf::WriteToVcf<Record>);

}  // namespace meltova::vcf_record
