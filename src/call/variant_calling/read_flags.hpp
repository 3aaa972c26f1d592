#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "main/defaults/option_defaults.hpp"
#include "utils/result.hpp"

namespace meltova::variant_calling {

// SAM flag masks of the read filter: a record must have every bit of `include_flags` and none of `exclude_flags`.
// The defaults require paired and proper pair (0x3) and exclude unmapped, mate unmapped, secondary, QC fail,
// duplicate and supplementary records (0xF0C).
//
// Thread safety: a value type.
struct ReadFlags {
    std::uint16_t include_flags = defaults::kIncludeFlags;
    std::uint16_t exclude_flags = defaults::kExcludeFlags;

    // Adds `--include-flags` and `--exclude-flags` under "Filter Options".
    static void attach(cli::Command& command);
    static Result<ReadFlags> from_matches(const cli::Matches& matches);

    // "ReadFlags { include_flags: 3, exclude_flags: 3852 }".
    std::string debug_string() const;

    friend bool operator==(const ReadFlags&, const ReadFlags&) = default;
};

// A SAM flag word: hexadecimal after "0x" or "0X", else decimal; a '+' may lead the digits; it must fit 16 bits.
// Errors: "invalid digit found in string", "number too large to fit in target type",
// "cannot parse integer from empty string" (also for "0x" alone).
Result<std::uint16_t> parse_flags(std::string_view text);

}  // namespace meltova::variant_calling
