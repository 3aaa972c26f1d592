#pragma once

#include "metrics/methylation_evidence_strand_info.hpp"
#include "metrics/pileup_metrics.hpp"

namespace meltova::methylation {

// The strand counts behind a position's methylation call. At a C (reference CpG C, the C matching a neighbour's de
// novo G, or a called allele forming a CpG as C) OT reads carry the conversion and OB reads the genotype:
//
//   C side   unmod = C on OT   modified = T on OT   no_snp = C on OB   snp = T on OB
//   G side   unmod = G on OB   modified = A on OB   no_snp = G on OT   snp = A on OT
//
// All zero where the position has no CpG role. Counts come from the allele metrics of each base.
metrics::MethylationEvidenceStrandInfo from_pileup(const metrics::PileupMetrics& metrics);

// As `from_pileup`, except that a position called `DeNovoCpG` counts the side of the called allele that forms the
// CpG: a C before a reference G, else a G after a reference C.
metrics::MethylationEvidenceStrandInfo from_pileup_with_methylation(const metrics::PileupMetrics& metrics);

}  // namespace meltova::methylation
