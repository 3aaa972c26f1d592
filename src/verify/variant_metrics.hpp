#pragma once

#include <map>
#include <optional>

#include "verify/variant_key.hpp"
#include "verify/verify_report.hpp"

namespace meltova::verify {

// The overlap of the predictions with the truth, the competitor, or both (at least one must be given).
VariantOverlap count_overlap(const KeySet& predictions, const KeySet* truth, const KeySet* competitor);

// A predicted set against the truth: tp, fp, fn and the rates (0 where a denominator is 0).
VariantMetrics compute_metrics(const KeySet& predicted, const KeySet& truth);

// The keys of a variant map by category; a category without keys has no set.
std::map<VariantCategory, KeySet> split_by_category(const VariantMap& map);

// The per-category entries: precision of each side against the truth when a truth is given, the overlap of the
// predictions and the competitor when both have keys of the category. Categories with nothing to show are left out.
std::map<VariantCategory, CategoryMetrics> category_entries(const std::map<VariantCategory, KeySet>& predictions,
                                                            const std::map<VariantCategory, KeySet>& competitor,
                                                            const KeySet* truth);

}  // namespace meltova::verify
