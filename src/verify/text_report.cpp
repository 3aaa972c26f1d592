/*
 * Renders a VerifyReport as fixed-width plain text. text_report always writes the variant heading,
 * then adds each block only when its part of the report is present. Labels are fixed-width
 * strings, and values are right-aligned in 15 columns or in the table's own widths using fmt.
 * Counts go through fmt_n for thousands separators.
 */
#include "verify/text_report.hpp"

#include <cmath>

#include <fmt/format.h>

namespace meltova::verify {

namespace {

// The padded label is followed by the grouped count, right-aligned in 15 characters.
void count_line(std::string& out, std::string_view label, std::uint64_t count) {
    out += fmt::format("{}{:>15}\n", label, fmt_n(count));
}

// A statistic with 4 decimals, or "undefined" (NaN), right in 15 after its label.
void value_line(std::string& out, std::string_view label, double value) {
    if (std::isnan(value)) {
        out += fmt::format("{}{:>15}\n", label, "undefined");
    } else {
        // Infinite values fall through to fmt's own output for inf.
        out += fmt::format("{}{:>15.4f}\n", label, value);
    }
}

// Without a truth, only the three predictions and competitor counts are shown, whatever
// `given.competitor` says.
void overlap_block(std::string& out, const VariantOverlap& o, GivenInputs given) {
    out += "Overlap:\n";
    if (given.truth) {
        count_line(out, "  Truth only:                 ", o.truth_only);
        count_line(out, "  Predictions only:           ", o.predictions_only);
        if (given.competitor) count_line(out, "  Competitor only:            ", o.competitor_only);
        count_line(out, "  Truth ∩ Predictions:        ", o.truth_and_predictions);
        if (given.competitor) {
            count_line(out, "  Truth ∩ Competitor:         ", o.truth_and_competitor);
            count_line(out, "  Predictions ∩ Competitor:   ", o.predictions_and_competitor);
            count_line(out, "  All three:                  ", o.all_three);
        }
    } else {
        count_line(out, "  Predictions only:           ", o.predictions_only);
        count_line(out, "  Predictions ∩ Competitor:   ", o.predictions_and_competitor);
        count_line(out, "  Competitor only:            ", o.competitor_only);
    }
    out += "\n";
}

void metrics_block(std::string& out, const VariantMetrics& predictions,
                   const std::optional<VariantMetrics>& competitor) {
    // The 30-wide header matches a row's 2-space indent plus its 28-wide name.
    out += fmt::format("{:<30} {:>12}", "Metrics vs truth:", "Predictions");
    if (competitor) out += fmt::format("  {:>12}", "Competitor");
    out += "\n";
    // The pointer to member picks the same field from both metrics, so the two columns always line
    // up.
    const auto row = [&](std::string_view name, double VariantMetrics::*field) {
        out += fmt::format("  {:<28} {:>12.4f}", name, predictions.*field);
        if (competitor) out += fmt::format("  {:>12.4f}", (*competitor).*field);
        out += "\n";
    };
    row("Precision", &VariantMetrics::precision);
    row("Recall", &VariantMetrics::recall);
    row("F1", &VariantMetrics::f1);
    row("FN rate", &VariantMetrics::fn_rate);
    out += "\n";
}

void category_block(std::string& out, const std::map<VariantCategory, CategoryMetrics>& categories) {
    out += fmt::format("{:<10} {:>8}  {:>10}  {:>10}  {:>10}\n", "Category", "N", "TP", "FP", "Precision");
    for (const auto& [category, entry] : categories) {
        // Categories without predictions-vs-truth figures get no row, even if they have competitor
        // figures.
        if (!entry.predictions_vs_truth) continue;
        const CategoryPrecision& p = *entry.predictions_vs_truth;
        out += fmt::format("  {:<8} {:>8}  {:>10}  {:>10}  {:>10.4f}", to_string(category), fmt_n(p.n), fmt_n(p.tp),
                           fmt_n(p.fp), p.precision);
        if (entry.competitor_vs_truth) {
            const CategoryPrecision& c = *entry.competitor_vs_truth;
            out +=
                fmt::format("   comp: n={} tp={} fp={} prec={:.4f}", fmt_n(c.n), fmt_n(c.tp), fmt_n(c.fp), c.precision);
        }
        out += "\n";
    }
    out += "\n";
}

void methylation_block(std::string& out, const MethylationComparison& m) {
    out += "=== Methylation Comparison ===\n\n";
    count_line(out, "Positions compared:    ", m.n_compared);
    count_line(out, "Predictions only:      ", m.n_predictions_only);
    count_line(out, "Competitor only:       ", m.n_competitor_only);
    out += "\n";
    value_line(out, "Pearson r:             ", m.pearson_r);
    value_line(out, "R²:                    ", m.r_squared);
    value_line(out, "Mean |Δβ|:             ", m.mean_abs_diff);
}

}  // namespace

// For 1234567 the digits are "1234567" (size 7). A comma goes before i = 1, since 6 % 3 is 0, and
// before i = 4, since 3 % 3 is 0, giving "1,234,567". The reserve covers the digits plus at most
// one comma per three.
std::string fmt_n(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string text_report(const VerifyReport& report, GivenInputs given) {
    // The variant heading is written even when the report has no variant part.
    std::string out = "\n=== Variant Verification ===\n\n";
    if (report.variants) {
        const VariantReport& variants = *report.variants;
        if (variants.overlap) overlap_block(out, *variants.overlap, given);
        if (variants.predictions_vs_truth) {
            metrics_block(out, *variants.predictions_vs_truth, variants.competitor_vs_truth);
        }
        if (!variants.by_category.empty()) category_block(out, variants.by_category);
    }
    if (report.methylation) methylation_block(out, *report.methylation);
    return out;
}

}  // namespace meltova::verify
