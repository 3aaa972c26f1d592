#pragma once

#include "call/denovo_cpg/denovo_params.hpp"
#include "metrics/filter_context.hpp"
#include "metrics/filters.hpp"

namespace meltova::denovo_cpg {

// The de novo FILTER ids of one alternative allele: none unless the allele forms a de novo CpG; else, in this
// order, each when the allele's value is below its minimum (strict; NaN adds nothing): "dnCpG_lowDp" (depth),
// "dnCpG_bq" (base quality), "dnCpG_mapq" (mapping quality), "dnCpG_vaf" (allele frequency). The returned flag is
// false. Allocates nothing.
metrics::Filters add_filters(const DenovoParams& params, const metrics::FilterContext& context);

}  // namespace meltova::denovo_cpg
