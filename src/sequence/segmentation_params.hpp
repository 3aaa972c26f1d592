#pragma once

#include <cstdint>
#include <string>

#include "cli/arg.hpp"
#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "main/defaults/option_defaults.hpp"
#include "utils/result.hpp"

namespace meltova::sequence {

// How `call` cuts the genome into segments: cores of at most `segment_max_length` bases, padded by
// `segment_overlap` bases on each side.
//
// Thread safety: a value type, built once and shared read-only.
struct SegmentationParams {
    static constexpr std::uint64_t kDefaultMaxLength = defaults::kSegmentMaxLength;
    static constexpr std::uint64_t kDefaultOverlap = defaults::kSegmentOverlap;

    std::uint64_t segment_max_length = kDefaultMaxLength;  // maximum core length in bases
    std::uint64_t segment_overlap = kDefaultOverlap;       // bases shared with each neighbouring segment

    // Replaces a zero length or overlap by its default and warns about values that hurt speed or memory.
    void sanitize();

    // `--segment-max-length` and `--segment-overlap` (with the command's default), for every command that cuts
    // the genome into segments.
    static cli::Arg max_length_option();
    static cli::Arg overlap_option(cli::DefaultAccessor default_overlap);
    // Adds `--segment-max-length` and `--segment-overlap` under "Processing Options".
    static void attach(cli::Command& command);
    static Result<SegmentationParams> from_matches(const cli::Matches& matches);

    // "SegmentationParams { segment_max_length: 100000, segment_overlap: 200 }".
    std::string debug_string() const;

    friend bool operator==(const SegmentationParams&, const SegmentationParams&) = default;
};

}  // namespace meltova::sequence
