#pragma once

#include "call/methylation_filters/threshold_params.hpp"
#include "metrics/filter_context.hpp"
#include "metrics/filters.hpp"

namespace meltova::methylation::filters {

// The methylation FILTER ids of one alternative allele. Only evidence is tested: a T at the C of a reference CpG
// or an A at its G. Its ids, in this order, each when its test holds (strict comparisons; NaN adds nothing):
// "lowDp" (depth below `m_min_depth`), "m_vaf", "m_bq_ratio" (against the position's depth and base quality, not the
// reference allele's), "m_pos" (outside [min, max]), "m_highDp" (depth above `m_max_coverage`). Other alleles get
// an empty list. The returned flag is false. Allocates nothing.
metrics::Filters add_filters(const ThresholdParams& params, const metrics::FilterContext& context);

}  // namespace meltova::methylation::filters
