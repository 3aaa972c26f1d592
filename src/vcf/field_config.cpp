/*
 * Parses INFO and FORMAT field names into ids, and builds a copy of a config with the listed
 * fields enabled.
 */
#include "vcf/field_config.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace meltova::vcf_record {

namespace {

template <std::size_t N>
std::string joined(const std::array<std::string_view, N>& names) {
    return fmt::format("{}", fmt::join(names, ", "));
}

}  // namespace

Result<InfoFieldId> InfoFieldId::from_str(std::string_view text) {
    for (std::size_t number = 0; number < kNames.size(); ++number) {
        // The field is the name's position in kNames, so the INFO part of Field must follow the
        // order of kNames.
        if (kNames[number] == text) return InfoFieldId(static_cast<Field>(number));
    }
    // An unknown name fails with a message that lists every accepted name, separated by commas.
    return Report(fmt::format("Unknown INFO field: '{}'. Available: {}", text, joined(kNames)));
}

Result<FormatFieldId> FormatFieldId::from_str(std::string_view text) {
    for (std::size_t index = 0; index < kNames.size(); ++index) {
        // FORMAT fields follow the INFO fields in Field, so position 2 in this kNames becomes
        // field kInfoFieldCount + 2.
        if (kNames[index] == text) return FormatFieldId(static_cast<Field>(kInfoFieldCount + index));
    }
    return Report(fmt::format("Unknown FORMAT field: '{}'. Available: {}", text, joined(kNames)));
}

std::string debug_string(InfoFieldId id) { return fmt::format("InfoFieldId({})", id.text()); }
std::string debug_string(FormatFieldId id) { return fmt::format("FormatFieldId({})", id.text()); }

FieldConfig FieldConfig::with_field_ids(std::span<const InfoFieldId> info,
                                        std::span<const FormatFieldId> format) const {
    // Works on a copy and returns it, leaving this config unchanged.
    FieldConfig config = *this;
    for (const InfoFieldId id : info) config.enable(id.field());
    for (const FormatFieldId id : format) config.enable(id.field());
    return config;
}

}  // namespace meltova::vcf_record
