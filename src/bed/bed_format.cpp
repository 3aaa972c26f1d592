/*
 * Maps `BedFormat` values to their log name and command-line value and back, and picks a format
 * from the ending of an output path. The lookups walk the `kBedFormats` table, so a format added
 * there is found without changes here.
 */
#include "bed/bed_format.hpp"

#include "utils/logging.hpp"

namespace meltova::bed {

namespace {
constexpr std::string_view kLogTarget = "meltova::bed";
}  // namespace

std::string_view name(BedFormat format) noexcept { return format == BedFormat::BedGz ? "BedGz" : "Bed"; }

std::string_view cli_name(BedFormat format) noexcept {
    for (const BedFormatInfo& info : kBedFormats) {
        if (info.format == format) return info.cli_name;
    }
    return {};
}

std::optional<BedFormat> parse_cli_name(std::string_view text) noexcept {
    for (const BedFormatInfo& info : kBedFormats) {
        if (info.cli_name == text) return info.format;
    }
    return std::nullopt;
}

// Example: "out/calls.bed.gz" gives BedGz and "calls.bed" gives Bed. "calls.BED" and "-" reach the
// fallback below and also give Bed, with the debug message.
BedFormat format_from_path(std::string_view path) {
    if (path.ends_with(".bed.gz")) return BedFormat::BedGz;
    if (path.ends_with(".bed")) return BedFormat::Bed;
    MELTOVA_DEBUG("Could not determine BED output format from file extension, defaulting to uncompressed");
    return BedFormat::Bed;
}

}  // namespace meltova::bed
