/*
 * Adds one text line to an htslib VCF header through bcf_hdr_append.
 */
#include "meltova-vcf/field.hpp"

namespace meltova::vcf {

void append_header_line(bcf_hdr_t* header, const std::string& line) { bcf_hdr_append(header, line.c_str()); }

}  // namespace meltova::vcf
