#pragma once

#include <cstdint>
#include <string>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "main/defaults/option_defaults.hpp"
#include "utils/result.hpp"

namespace meltova::variant_calling {

// Minimum mapping and base quality of a read base in the pileup.
//
// Thread safety: a value type.
struct QualityFilterParams {
    std::uint8_t min_mapq = defaults::kMinMapq;
    std::uint8_t min_baseq = defaults::kMinBaseq;

    // A mapping quality of 255 (unavailable) compares as 255. A base quality of 0xFF (a record without qualities,
    // QUAL "*") is unknown and fails every base-quality threshold.
    static constexpr std::uint8_t kUnknownBaseq = 0xFF;
    bool keeps(std::uint8_t mapq, std::uint8_t qual) const noexcept {
        return mapq >= min_mapq && qual != kUnknownBaseq && qual >= min_baseq;
    }

    // Adds `--min-mapq` and `--min-baseq` under "Filter Options".
    static void attach(cli::Command& command);
    static Result<QualityFilterParams> from_matches(const cli::Matches& matches);

    // "QualityFilterParams { min_mapq: 1, min_baseq: 10 }".
    std::string debug_string() const;

    friend bool operator==(const QualityFilterParams&, const QualityFilterParams&) = default;
};

}  // namespace meltova::variant_calling
