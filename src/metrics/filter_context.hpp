#pragma once

#include "metrics/allele_metrics.hpp"
#include "metrics/pileup_metrics.hpp"

namespace meltova::metrics {

// What a per-allele filter reads: the whole position and the metrics of the alternative allele under test.
//
// Ownership: borrows both; lives for one filter call.
// Thread safety: read-only views.
struct FilterContext {
    const PileupMetrics& record;
    const AlleleMetrics& alt;
};

}  // namespace meltova::metrics
