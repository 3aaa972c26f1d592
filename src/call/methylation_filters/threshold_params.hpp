#pragma once

#include <cstdint>
#include <string>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "main/defaults/option_defaults.hpp"
#include "utils/result.hpp"

namespace meltova::methylation {

// The quality thresholds of methylation evidence: an alternative T at the C of a reference CpG, or an alternative
// A at its G. An evidence allele failing one of them gets the matching FILTER id.
//
// Thread safety: a value type, built once and shared read-only.
struct ThresholdParams {
    double m_vaf_min = defaults::kMVafMin;             // lowest allele frequency of the evidence
    std::uint32_t m_min_depth = defaults::kMMinDepth;  // fewest reads of the evidence
    double m_bq_ratio_min = defaults::kMBqRatioMin;    // lowest (alt depth * alt baseq + 1) / (depth * baseq + 1)
    double m_read_position_min = defaults::kMReadPositionMin;  // lowest mean relative position in read of the evidence
    double m_read_position_max = defaults::kMReadPositionMax;  // highest mean relative position in read of the evidence
    std::uint32_t m_max_coverage = defaults::kMMaxCoverage;    // most reads of the evidence

    // Adds `--m-vaf-min`, `--m-min-depth`, `--m-bq-ratio-min`, `--m-read-position-min`, `--m-read-position-max`
    // and `--m-max-coverage`, in that order, under "Filter Options".
    static void attach(cli::Command& command);
    static Result<ThresholdParams> from_matches(const cli::Matches& matches);

    // "ThresholdParams { m_vaf_min: 0.2, m_min_depth: 3, ... }".
    std::string debug_string() const;

    friend bool operator==(const ThresholdParams&, const ThresholdParams&) = default;
};

// The methylation option group of `call`: the evidence thresholds.
//
// Thread safety: a value type, built once and shared read-only.
struct MethylationCallingParams {
    ThresholdParams thresholds;

    static void attach(cli::Command& command) { ThresholdParams::attach(command); }
    static Result<MethylationCallingParams> from_matches(const cli::Matches& matches);

    // "MethylationCallingParams { thresholds: ThresholdParams { ... } }".
    std::string debug_string() const;

    friend bool operator==(const MethylationCallingParams&, const MethylationCallingParams&) = default;
};

}  // namespace meltova::methylation
