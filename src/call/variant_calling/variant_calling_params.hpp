#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "call/variant_calling/error_model.hpp"
#include "call/variant_calling/quality_filter_params.hpp"
#include "call/variant_calling/read_flags.hpp"
#include "call/variant_calling/read_mask_params.hpp"
#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "main/defaults/option_defaults.hpp"
#include "utils/result.hpp"

namespace meltova::variant_calling {

// The read handling, depth limits and error model of `call`: which records and bases enter a pileup, how
// overlapping mates are resolved, and the sequencer error rate of the genotype test.
//
// Thread safety: a value type, built once and shared read-only.
struct VariantCallingParams {
    bool unpaired = defaults::kUnpaired;                            // ignore the pairing bits when selecting records
    ErrorModel error_model;                                         // sequencer error model of the genotype test
    bool keep_overlapping_reads = defaults::kKeepOverlappingReads;  // keep both mates where they overlap a position
    std::size_t linear_dedup_threshold =
        defaults::kLinearDedupThreshold;                  // depth up to which mates are found by a linear scan
    std::uint32_t v_min_depth = defaults::kVMinDepth;     // below this depth a position gets the lowDp filter
    std::uint32_t max_coverage = defaults::kMaxCoverage;  // most reads taken into the pileup of one position
    QualityFilterParams quality;
    ReadMaskParams read_masking;
    ReadFlags read_flags;

    // Adds the options in field order: `--unpaired`, `--error-model`, `--keep-overlapping-reads`,
    // `--linear-dedup-threshold`, `--v-min-depth`, `--max-coverage`, then those of the three nested groups.
    static void attach(cli::Command& command);
    static Result<VariantCallingParams> from_matches(const cli::Matches& matches);

    // "VariantCallingParams { unpaired: false, error_model: Novaseq6000, ... }".
    std::string debug_string() const;

    friend bool operator==(const VariantCallingParams&, const VariantCallingParams&) = default;
};

}  // namespace meltova::variant_calling
