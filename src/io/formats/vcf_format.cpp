/*
 * Maps VCF formats to their debug and command-line names through `kVcfFormats`, indexed by the
 * enum's value. It also maps `VcfLikeFormat` to and from command-line values and file name
 * suffixes.
 */
#include "io/formats/vcf_format.hpp"

#include <fmt/format.h>

namespace meltova::formats {

// Relies on each table row sitting at the position of its enum value.
std::string_view debug_string(VcfFormat format) noexcept { return kVcfFormats[static_cast<std::size_t>(format)].debug; }

std::string_view cli_name(VcfFormat format) noexcept { return kVcfFormats[static_cast<std::size_t>(format)].cli_name; }

std::string VcfLikeFormat::debug_string() const {
    if (is_message_pack()) return "MessagePack";
    return fmt::format("Vcf({})", formats::debug_string(*vcf_format()));
}

std::string_view VcfLikeFormat::cli_name() const noexcept {
    if (is_message_pack()) return kMessagePackCliName;
    return formats::cli_name(*vcf_format());
}

std::optional<VcfLikeFormat> VcfLikeFormat::from_cli_name(std::string_view text) noexcept {
    for (const VcfLikeFormat format : kVcfLikeCliOrder) {
        // An exact match against each of the four names in command-line order.
        if (format.cli_name() == text) return format;
    }
    return std::nullopt;
}

std::optional<VcfLikeFormat> VcfLikeFormat::from_file_name(std::string_view name) noexcept {
    // ".vcf.gz" is tested before ".vcf", although a name ending in ".vcf.gz" cannot also end in
    // ".vcf".
    if (name.ends_with(".bcf")) return vcf(VcfFormat::Bcf);
    if (name.ends_with(".vcf.gz")) return vcf(VcfFormat::VcfCompressed);
    if (name.ends_with(".vcf")) return vcf(VcfFormat::Vcf);
    if (name.ends_with("mpk.lz4")) return message_pack();
    return std::nullopt;
}

}  // namespace meltova::formats
