#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bam/base_modification.hpp"
#include "utils/hts_handles.hpp"
#include "utils/result.hpp"

namespace meltova::bam {

// Brings the NM and MD tags of a record whose SEQ was changed back in line with it, computed from the CIGAR, SEQ and
// `reference` as `samtools calmd` computes them: NM counts mismatches, inserted and deleted bases; MD lists the
// matching runs, the reference base of each mismatch and "^" with the deleted bases. A read "=" matches, an N never
// does. Only the tags the record carries are rewritten; when `reference` does not cover every aligned or deleted
// base, both are removed. `md` is the caller's reusable buffer.
//
//   ref  A C G T T A C      CIGAR 2M1D4M, SEQ ACTTGC  ->  NM 2 (the deletion and one mismatch), MD 2^G2A1
//   read A C - T T G C
//
// Errors: htslib could not update or remove a tag.
Status refresh_alignment_tags(bam1_t* record, const ContextWindow& reference, std::string& md);

// Brings the = and X operations of a record whose SEQ was changed back in line with it: each run of them is split
// anew by whether the read base matches `reference` (a read "=" matches, an N never does). Where `reference` does
// not cover such a run it becomes M, which is always true. M operations and every other field stay as they are.
// `cigar` is the caller's reusable buffer.
//
//   ref ACGTA, read ACGCA, CIGAR 3=1X1=, read base 3 rewritten to T  ->  5=
//
// Errors: the record cannot grow to hold the new CIGAR.
Status refresh_match_operations(bam1_t* record, const ContextWindow& reference, std::vector<std::uint32_t>& cigar);

}  // namespace meltova::bam
