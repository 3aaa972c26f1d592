#pragma once

#include "call/denovo_cpg/denovo_params.hpp"
#include "call/methylation_filters/threshold_params.hpp"
#include "call/variant_calling/variant_calling_params.hpp"
#include "metrics/pileup_metrics.hpp"
#include "utils/result.hpp"

namespace meltova::threshold_filters {

// Attaches the threshold FILTER ids. The position gets "lowDp" when its depth is below `v_min_depth`. Each
// alternative allele, after the ids it may already carry from scoring, gets merged in without duplicates: "lowDp"
// (its depth below `v_min_depth`), then the methylation ids, then the de novo ids:
//
//   [pre_ml, low_ml_score] + [lowDp] + [lowDp, m_vaf, m_bq_ratio, m_pos, m_highDp] + [dnCpG_lowDp, dnCpG_bq, ...]
//     -> [pre_ml, low_ml_score, lowDp, m_vaf, m_bq_ratio, m_pos, m_highDp, dnCpG_lowDp, dnCpG_bq, ...]
//
// Fails, with the bug note, only when an allele cannot be found again by its base ("Failed to get alt metrics",
// "Failed to get mutable alt metrics"). Allocates only when an allele holds more than six ids.
Status apply_threshold_filters(metrics::PileupMetrics& record,
                               const variant_calling::VariantCallingParams& variant_calling,
                               const methylation::ThresholdParams& thresholds, const denovo_cpg::DenovoParams& denovo);

}  // namespace meltova::threshold_filters
