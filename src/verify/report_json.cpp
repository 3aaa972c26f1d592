/*
 * Turns a VerifyReport into JSON text. The to_json overloads, which nlohmann finds through
 * argument-dependent lookup, build an insertion-ordered tree in struct field order, and absent
 * optionals are left out entirely. write_json then serialises the tree itself so that floats and
 * unsigned counts get their own formatting. Any exception thrown while building or dumping becomes
 * an error Result.
 */
#include "verify/report_json.hpp"

#include <exception>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "meltova-types/codec/float_text.hpp"

namespace meltova::verify {

namespace {

using Json = nlohmann::ordered_json;

// An empty optional leaves out the member entirely; it is not written as null.
template <class T>
void put_optional(Json& object, const char* name, const std::optional<T>& value) {
    if (value) object[name] = *value;
}

// nlohmann's own dump, but with floats in the shortest round-trip form without a padded exponent (1e-7, not
// 1e-07). `indent` < 0 writes no whitespace.
void write_json(std::string& out, const Json& value, int indent, int depth) {
    // Each element starts on a new line indented by indent × level spaces. With indent 2, an item
    // at depth 1 gets a newline and 2 spaces.
    const auto new_line = [&](int level) {
        if (indent < 0) return;
        out += '\n';
        out.append(static_cast<std::size_t>(indent * level), ' ');
    };
    if (value.is_structured()) {
        const bool object = value.is_object();
        // Empty containers are written as "{}" or "[]" with no inner newline.
        if (value.empty()) {
            out += object ? "{}" : "[]";
            return;
        }
        out += object ? '{' : '[';
        bool first = true;
        for (const auto& item : value.items()) {
            if (!first) out += ',';
            first = false;
            new_line(depth + 1);
            if (object) {
                // The key is escaped by dumping it as a JSON string.
                out += Json(item.key()).dump();
                out += indent < 0 ? ":" : ": ";
            }
            write_json(out, item.value(), indent, depth + 1);
        }
        new_line(depth);
        out += object ? '}' : ']';
        return;
    }
    switch (value.type()) {
        case Json::value_t::number_unsigned:
            // Unsigned counts are written with fmt's integer formatting; signed integers fall
            // through to nlohmann's dump.
            out += fmt::format_int(value.get<std::uint64_t>()).str();
            return;
        case Json::value_t::number_float:
            // Floats go through mpk::format_float_json instead of nlohmann's float output.
            out += mpk::format_float_json(value.get<double>());
            return;
        default:
            // Strings, booleans, null and signed integers use nlohmann's own dump.
            out += value.dump();
            return;
    }
}

}  // namespace

void to_json(Json& json, const VariantOverlap& o) {
    json = Json{{"truth_only", o.truth_only},
                {"predictions_only", o.predictions_only},
                {"competitor_only", o.competitor_only},
                {"truth_and_predictions", o.truth_and_predictions},
                {"truth_and_competitor", o.truth_and_competitor},
                {"predictions_and_competitor", o.predictions_and_competitor},
                {"all_three", o.all_three}};
}

void to_json(Json& json, const VariantMetrics& m) {
    json = Json{{"precision", m.precision}, {"recall", m.recall},  {"f1", m.f1}, {"tp", m.tp}, {"fp", m.fp},
                {"fn_count", m.fn_count},   {"fn_rate", m.fn_rate}};
}

void to_json(Json& json, const CategoryPrecision& p) {
    json = Json{{"tp", p.tp}, {"fp", p.fp}, {"n", p.n}, {"precision", p.precision}};
}

void to_json(Json& json, const CategoryOverlap& o) {
    json = Json{{"pred_only", o.pred_only}, {"comp_only", o.comp_only}, {"pred_and_comp", o.pred_and_comp}};
}

void to_json(Json& json, const CategoryMetrics& m) {
    json = Json::object();
    put_optional(json, "predictions_vs_truth", m.predictions_vs_truth);
    put_optional(json, "competitor_vs_truth", m.competitor_vs_truth);
    put_optional(json, "overlap", m.overlap);
}

void to_json(Json& json, const VariantReport& r) {
    json = Json::object();
    put_optional(json, "overlap", r.overlap);
    put_optional(json, "predictions_vs_truth", r.predictions_vs_truth);
    put_optional(json, "competitor_vs_truth", r.competitor_vs_truth);
    Json categories = Json::object();
    // by_category is a std::map, so categories come out in key order, each named by to_string.
    for (const auto& [category, metrics] : r.by_category) categories[std::string(to_string(category))] = metrics;
    json["by_category"] = std::move(categories);
}

void to_json(Json& json, const DensityGrid& g) {
    json = Json{{"bins", g.bins}, {"max_count", g.max_count}, {"counts", g.counts}};
}

void to_json(Json& json, const DiffHistogram& h) {
    json = Json{{"nbins", h.nbins}, {"max_diff", h.max_diff}, {"counts", h.counts}};
}

void to_json(Json& json, const MethylationComparison& m) {
    // The three statistics are written whether or not they were computed; only the grids and the
    // histogram are optional.
    json = Json{{"n_compared", m.n_compared},
                {"n_predictions_only", m.n_predictions_only},
                {"n_competitor_only", m.n_competitor_only},
                {"pearson_r", m.pearson_r},
                {"r_squared", m.r_squared},
                {"mean_abs_diff", m.mean_abs_diff}};
    put_optional(json, "density", m.density);
    put_optional(json, "density_cpg", m.density_cpg);
    put_optional(json, "density_cpg_variant", m.density_cpg_variant);
    put_optional(json, "density_cpg_no_variant", m.density_cpg_no_variant);
    put_optional(json, "density_denovo", m.density_denovo);
    put_optional(json, "density_denovo_variant", m.density_denovo_variant);
    put_optional(json, "density_denovo_no_variant", m.density_denovo_no_variant);
    put_optional(json, "diff_histogram", m.diff_histogram);
}

Result<std::string> report_json(const VerifyReport& report, JsonStyle style) {
    try {
        Json json = Json::object();
        put_optional(json, "variants", report.variants);
        put_optional(json, "methylation", report.methylation);
        std::string text;
        // Indented means 2 spaces per level; -1 tells write_json to add no whitespace at all.
        write_json(text, json, style == JsonStyle::Indented ? 2 : -1, 0);
        return text;
    } catch (const std::exception& error) {
        // nlohmann's exceptions, such as dump on a string that is not valid UTF-8, become the
        // error text.
        return Report(error.what());
    }
}

}  // namespace meltova::verify
