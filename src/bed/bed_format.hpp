#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "utils/index_family.hpp"

namespace meltova::bed {

// The encoding of a BED output: BGZF-compressed (indexable with tabix) or plain text. Chosen with `--bed-format` or
// guessed from the file name.
//
// Thread safety: a value type.
enum class BedFormat : unsigned char { BedGz, Bed };

// The indexes found beside a BED file of the format: tabix's beside BGZF; none beside plain text.
constexpr IndexFamily index_family(BedFormat format) noexcept {
    return format == BedFormat::BedGz ? IndexFamily::Tabix : IndexFamily::None;
}

struct BedFormatInfo {
    BedFormat format;
    std::string_view cli_name;  // the command-line value
    std::string_view help;
};

// In the order the command line tries and lists them.
inline constexpr std::array<BedFormatInfo, 2> kBedFormats = {{
    {BedFormat::BedGz, "bed-gz", "BGZIP compressed file, usually `.bed.gz`"},
    {BedFormat::Bed, "bed", "Regular BED file, usually `.bed`"},
}};

// The name shown in log fields and debug forms: "BedGz", "Bed".
std::string_view name(BedFormat format) noexcept;
// The command-line value: "bed-gz", "bed".
std::string_view cli_name(BedFormat format) noexcept;
// The format of a command-line value, exact and case-sensitive; nothing for any other text.
std::optional<BedFormat> parse_cli_name(std::string_view text) noexcept;
// The format a path asks for: ".bed.gz" at the end gives `BedGz`, ".bed" gives `Bed` (case-sensitive). Any other
// path (standard output "-" included) gives `Bed` after the debug message "Could not determine BED output format
// from file extension, defaulting to uncompressed".
BedFormat format_from_path(std::string_view path);

}  // namespace meltova::bed
