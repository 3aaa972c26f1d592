#pragma once

#include <htslib/sam.h>

#include "meltova-types/strand.hpp"

namespace meltova::call_reads {

// The strand of origin of one read from its flags and its mate's placement. `unpaired`: OB for a reverse read, else
// OT. A usable pair (paired, both mates mapped on one sequence, different starts) is OT when read 1 is forward and
// read 2 reverse, OB the other way round, Unknown when both point the same way. Any other read is Unknown with
// `exclude_ambiguous`, else decided from its flag bits alone:
//
//   first in pair    mate reverse                        OT
//                    reverse, mate forward               OT when also second in pair, else OB
//                    both forward                        Unknown
//   second in pair   reverse                             OT
//                    forward, mate reverse               OB
//                    both forward                        Unknown
//   neither                                              Unknown
//
// Thread safety: a pure function.
types::Strand strand_of_origin(const bam1_t& record, bool unpaired, bool exclude_ambiguous) noexcept;

}  // namespace meltova::call_reads
