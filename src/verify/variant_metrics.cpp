/*
 * Counts how the predicted, truth and competitor variant sets overlap, and turns those counts into
 * precision, recall, F1 and per-category precision. Every comparison looks only at map keys. The
 * stored category matters only to split_by_category, which groups keys by it before
 * category_entries compares the groups. Rates go through ratio, which gives 0 for a zero
 * denominator, so empty sets yield zeros rather than NaN.
 */
#include "verify/variant_metrics.hpp"

namespace meltova::verify {

namespace {

// |a ∩ b|, walking the smaller set.
std::uint64_t intersection_size(const KeySet& a, const KeySet& b) {
    // Probing the larger set from the smaller keeps the cost at the smaller size in hash lookups;
    // on equal sizes `a` is walked.
    const KeySet& small = a.size() <= b.size() ? a : b;
    const KeySet& large = a.size() <= b.size() ? b : a;
    std::uint64_t count = 0;
    for (const auto& entry : small) count += large.contains(entry.first) ? 1 : 0;
    return count;
}

double ratio(std::uint64_t numerator, std::uint64_t denominator) {
    return denominator == 0 ? 0.0 : static_cast<double>(numerator) / static_cast<double>(denominator);
}

CategoryPrecision category_precision(const KeySet& keys, const KeySet& truth) {
    CategoryPrecision out;
    out.n = keys.size();
    out.tp = intersection_size(keys, truth);
    // Cannot underflow: tp counts keys of `keys` found in the truth, so tp is at most n.
    out.fp = out.n - out.tp;
    out.precision = ratio(out.tp, out.n);
    return out;
}

const KeySet& set_of(const std::map<VariantCategory, KeySet>& split, VariantCategory category) {
    // Shared empty set for a category without keys, so the caller gets a reference without
    // inserting into the const map.
    static const KeySet kEmpty;
    const auto found = split.find(category);
    return found == split.end() ? kEmpty : found->second;
}

}  // namespace

VariantOverlap count_overlap(const KeySet& predictions, const KeySet* truth, const KeySet* competitor) {
    VariantOverlap out;
    // With both sets, predictions are classified first, then truth keys not predicted, then
    // competitor keys in neither other set, so each key of the union lands in exactly one of the
    // seven counts.
    if (truth != nullptr && competitor != nullptr) {
        for (const auto& [key, category] : predictions) {
            const bool in_t = truth->contains(key);
            const bool in_c = competitor->contains(key);
            if (in_t && in_c) {
                ++out.all_three;
            } else if (in_t) {
                ++out.truth_and_predictions;
            } else if (in_c) {
                ++out.predictions_and_competitor;
            } else {
                ++out.predictions_only;
            }
        }
        for (const auto& [key, category] : *truth) {
            if (predictions.contains(key)) continue;
            if (competitor->contains(key)) {
                ++out.truth_and_competitor;
            } else {
                ++out.truth_only;
            }
        }
        for (const auto& [key, category] : *competitor) {
            if (!predictions.contains(key) && !truth->contains(key)) ++out.competitor_only;
        }
    } else if (truth != nullptr) {
        out.truth_and_predictions = intersection_size(predictions, *truth);
        out.truth_only = truth->size() - out.truth_and_predictions;
        out.predictions_only = predictions.size() - out.truth_and_predictions;
    } else if (competitor != nullptr) {
        out.predictions_and_competitor = intersection_size(predictions, *competitor);
        out.competitor_only = competitor->size() - out.predictions_and_competitor;
        out.predictions_only = predictions.size() - out.predictions_and_competitor;
    }
    return out;
}

VariantMetrics compute_metrics(const KeySet& predicted, const KeySet& truth) {
    VariantMetrics out;
    out.tp = intersection_size(predicted, truth);
    out.fp = predicted.size() - out.tp;
    out.fn_count = truth.size() - out.tp;
    // tp + fp is the predicted size and tp + fn_count the truth size, so precision or recall is 0
    // when that set is empty.
    out.precision = ratio(out.tp, out.tp + out.fp);
    out.recall = ratio(out.tp, out.tp + out.fn_count);
    out.fn_rate = ratio(out.fn_count, out.tp + out.fn_count);
    const double sum = out.precision + out.recall;
    // Harmonic mean: precision 0.5 and recall 1.0 give 2 * 0.5 * 1.0 / 1.5, about 0.667.
    out.f1 = sum > 0.0 ? 2.0 * out.precision * out.recall / sum : 0.0;
    return out;
}

std::map<VariantCategory, KeySet> split_by_category(const VariantMap& map) {
    std::map<VariantCategory, KeySet> split;
    // operator[] creates a category's set on its first key, so only categories that occur get an
    // entry.
    for (const auto& [key, category] : map) split[category].emplace(key, category);
    return split;
}

std::map<VariantCategory, CategoryMetrics> category_entries(const std::map<VariantCategory, KeySet>& predictions,
                                                            const std::map<VariantCategory, KeySet>& competitor,
                                                            const KeySet* truth) {
    std::map<VariantCategory, CategoryMetrics> entries;
    for (const VariantCategory category : {VariantCategory::CpG, VariantCategory::DeNovo, VariantCategory::Other}) {
        const KeySet& p = set_of(predictions, category);
        const KeySet& c = set_of(competitor, category);
        CategoryMetrics entry;
        if (truth != nullptr && !p.empty()) entry.predictions_vs_truth = category_precision(p, *truth);
        if (truth != nullptr && !c.empty()) entry.competitor_vs_truth = category_precision(c, *truth);
        if (!p.empty() && !c.empty()) {
            const std::uint64_t both = intersection_size(p, c);
            entry.overlap = CategoryOverlap{p.size() - both, c.size() - both, both};
        }
        // A category is kept only when at least one of the three parts was filled.
        if (entry.predictions_vs_truth || entry.competitor_vs_truth || entry.overlap) entries.emplace(category, entry);
    }
    return entries;
}

}  // namespace meltova::verify
