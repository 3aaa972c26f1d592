#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include <boost/container/small_vector.hpp>

#include "meltova-vcf/bcf_line.hpp"
#include "sequence/short_string.hpp"
#include "utils/result.hpp"

namespace meltova::vcf {

// The fixed columns of one record. `pos` is 0-based (the VCF text shows pos + 1).
//
// Thread safety: a value type.
struct VcfFixedFields {
    sequence::ShortString chrom;                                    // a contig of the header
    std::uint32_t pos = 0;                                          // 0-based
    std::set<sequence::ShortString> ids;                            // ID entries in byte order, no duplicates
    sequence::ShortString ref;                                      // REF
    boost::container::small_vector<sequence::ShortString, 2> alts;  // ALT in order; empty or "." shows "."
    std::optional<std::int32_t> qual;                               // absent leaves htslib's initial QUAL (0)

    // Writes CHROM, POS, ID, REF, ALT and QUAL into the record. Fails with "Failed to find chromosome {chrom}"
    // (noted as a program error) when the header has no such contig, with "Failed to push ID" for an ID holding a
    // NUL byte, and with "Failed to set alleles" for an allele holding a NUL byte or a comma.
    Status write(BcfLine& record) const;
};

}  // namespace meltova::vcf
