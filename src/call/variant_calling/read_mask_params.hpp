#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "meltova-types/strand.hpp"
#include "utils/result.hpp"

namespace meltova::variant_calling {

// Bases removed from the ends of a read: `from_start` from its 5' end, `from_end` from its 3' end.
struct ReadMask {
    std::uint32_t from_start = 0;
    std::uint32_t from_end = 0;

    friend bool operator==(const ReadMask&, const ReadMask&) = default;
};

// Why a read-mask text is invalid: a number that does not parse (with the number's own error), or not exactly
// four numbers.
struct ParseMaskError {
    enum class Kind : unsigned char { ParseIntError, InvalidFormat };
    Kind kind = Kind::InvalidFormat;
    std::string int_error;  // the failing number's error, for ParseIntError

    // "Failed to parse read mask integer" or "Invalid read mask format, expected four comma-separated integers".
    std::string to_string() const;
};

// The masks of both reads of a pair, typed as "r1_start,r1_end,r2_start,r2_end".
struct ReadMaskSetting {
    ReadMask r1;
    ReadMask r2;

    // Trims white space around the text, splits at ',' and reads four unsigned 32-bit decimal numbers.
    static std::variant<ReadMaskSetting, ParseMaskError> parse(std::string_view text);

    friend bool operator==(const ReadMaskSetting&, const ReadMaskSetting&) = default;
};

// Read-end masks per source strand (`--nOT`, `--nOB`). Offsets count the stored read sequence, soft clips included,
// from the read's own 5' end:
//
//   OT forward read, mask 5,0,0,0     offsets 0..4 masked     ->  xxxxx.........................
//   OT reverse read, mask 0,0,5,0     offsets 95..99 masked   ->  .........................xxxxx  (its 5' end)
//
// Thread safety: a value type.
struct ReadMaskParams {
    ReadMaskSetting n_ot;
    ReadMaskSetting n_ob;

    // Whether the base at stored offset `pos` of a read of `read_length` bases survives the masks. The read-1 mask
    // applies to OT forward and OB reverse reads, the read-2 mask to the others; reads of unknown strand are never
    // masked.
    bool keeps(types::Strand strand, bool reverse, std::uint32_t pos, std::uint32_t read_length) const noexcept;

    // Adds `--nOT` and `--nOB` under "Filter Options".
    static void attach(cli::Command& command);
    static Result<ReadMaskParams> from_matches(const cli::Matches& matches);

    // "ReadMaskParams { n_ot: ReadMaskSetting { r1: ReadMask { from_start: 0, from_end: 0 }, ... }, n_ob: ... }".
    std::string debug_string() const;

    friend bool operator==(const ReadMaskParams&, const ReadMaskParams&) = default;
};

}  // namespace meltova::variant_calling
