#pragma once

#include <vector>

#include "meltova-types/codec/byte_sink.hpp"
#include "meltova-vcf/reflect.hpp"
#include "utils/result.hpp"

namespace meltova::vcf_record {

// The documentation of a VCF field set: its FILTER, INFO and FORMAT definitions with the value type of each
// field.
//
// Thread safety: a value type.
struct VcfDescription {
    std::vector<vcf::reflect::Filter> filters;
    std::vector<vcf::reflect::Info> infos;
    std::vector<vcf::reflect::Format> formats;

    // Writes the Markdown page line by line: a title, the VCF version followed, then one table each of the
    // filters, the INFO fields and the FORMAT fields. A failed write stops the page there and returns the
    // output's error as it is.
    Status to_markdown(mpk::ByteSink& out) const;
};

}  // namespace meltova::vcf_record
