/*
 * Builds the JSON objects that record the variant-calling settings, with one helper per nested
 * group. ordered_json keeps keys in insertion order, so the order of the assignments here is the
 * order in the output.
 */
#include "call/variant_calling/variant_calling_json.hpp"

#include <cmath>

namespace meltova::variant_calling {

namespace {

nlohmann::ordered_json mask_json(const ReadMask& mask) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["from_start"] = mask.from_start;
    object["from_end"] = mask.from_end;
    return object;
}

nlohmann::ordered_json setting_json(const ReadMaskSetting& setting) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["r1"] = mask_json(setting.r1);
    object["r2"] = mask_json(setting.r2);
    return object;
}

}  // namespace

nlohmann::ordered_json to_json(const ErrorModel& model) {
    // An instrument is written as a bare string; only a custom rate becomes an object, keyed by
    // "Custom".
    if (model.kind() != ErrorModel::Kind::Custom) return std::string(model.variant_name());
    const double rate = model.error_rate().value();
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // JSON has no infinity or NaN, so a non-finite rate is written as null.
    object["Custom"] = std::isfinite(rate) ? nlohmann::ordered_json(rate) : nlohmann::ordered_json(nullptr);
    return object;
}

nlohmann::ordered_json to_json(const ReadFlags& flags) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // Masks are written as plain numbers, so the default include mask appears as 3, not 0x3.
    object["include_flags"] = flags.include_flags;
    object["exclude_flags"] = flags.exclude_flags;
    return object;
}

nlohmann::ordered_json to_json(const ReadMaskParams& masks) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["n_ot"] = setting_json(masks.n_ot);
    object["n_ob"] = setting_json(masks.n_ob);
    return object;
}

nlohmann::ordered_json to_json(const QualityFilterParams& quality) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // Unsigned 8-bit fields are written as JSON numbers, not as characters.
    object["min_mapq"] = quality.min_mapq;
    object["min_baseq"] = quality.min_baseq;
    return object;
}

nlohmann::ordered_json to_json(const VariantCallingParams& params) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["unpaired"] = params.unpaired;
    // The nested groups reuse the overloads above, so any change to them also changes this object.
    object["error_model"] = to_json(params.error_model);
    object["keep_overlapping_reads"] = params.keep_overlapping_reads;
    object["linear_dedup_threshold"] = params.linear_dedup_threshold;
    object["v_min_depth"] = params.v_min_depth;
    object["max_coverage"] = params.max_coverage;
    object["quality"] = to_json(params.quality);
    object["read_masking"] = to_json(params.read_masking);
    object["read_flags"] = to_json(params.read_flags);
    return object;
}

}  // namespace meltova::variant_calling
