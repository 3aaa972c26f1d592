/*
 * Wires the six methylation thresholds to the command line and back. attach declares each option
 * with its computed default and parser type. from_matches reads them by the same ids and types,
 * range-checks the fractions and the ratio, then rejects a read-position window with reversed
 * bounds. MethylationCallingParams reads the same matches through ThresholdParams and wraps the
 * result. Each type's debug_string renders it for logs.
 */
#include "call/methylation_filters/threshold_params.hpp"

#include <limits>

#include <fmt/format.h>

#include "main/defaults/option_defaults.hpp"
#include "metrics/debug_text.hpp"
#include "utils/option_range.hpp"

namespace meltova::methylation {

void ThresholdParams::attach(cli::Command& command) {
    command.arg(cli::Arg::option("m_vaf_min")
                    .value_name("M_VAF_MIN")
                    .help("The minimum variant allele frequency")
                    .default_computed(&defaults::m_vaf_min)
                    .value_parser<double>()
                    .heading("Filter Options"));
    // Depth and coverage are parsed as std::uint32_t, matching the get<> types in from_matches.
    // They get no range check there beyond what that type allows.
    command.arg(cli::Arg::option("m_min_depth")
                    .value_name("M_MIN_DEPTH")
                    .help("The minimum number of reads to call a position as methylated")
                    .default_computed(&defaults::m_min_depth)
                    .value_parser<std::uint32_t>()
                    .heading("Filter Options"));
    command.arg(cli::Arg::option("m_bq_ratio_min")
                    .value_name("M_BQ_RATIO_MIN")
                    .help("The minimum quality ratio `(ad_alt*bq_alt + 1) / (ad_ref*bq_ref + 1)`")
                    .default_computed(&defaults::m_bq_ratio_min)
                    .value_parser<double>()
                    .heading("Filter Options"));
    command.arg(cli::Arg::option("m_read_position_min")
                    .value_name("M_READ_POSITION_MIN")
                    .help("The minimum relative position in read for alt allele evidence")
                    .default_computed(&defaults::m_read_position_min)
                    .value_parser<double>()
                    .heading("Filter Options"));
    command.arg(cli::Arg::option("m_read_position_max")
                    .value_name("M_READ_POSITION_MAX")
                    .help("The maximum relative position in read for alt allele evidence")
                    .default_computed(&defaults::m_read_position_max)
                    .value_parser<double>()
                    .heading("Filter Options"));
    command.arg(cli::Arg::option("m_max_coverage")
                    .value_name("M_MAX_COVERAGE")
                    .help("The maximum coverage depth for methylation calling")
                    .default_computed(&defaults::m_max_coverage)
                    .value_parser<std::uint32_t>()
                    .heading("Filter Options"));
}

Result<ThresholdParams> ThresholdParams::from_matches(const cli::Matches& matches) {
    ThresholdParams params;
    // Every option is read before any is checked, so a lookup error comes ahead of a range error.
    MELTOVA_TRY_ASSIGN(params.m_vaf_min, matches.get<double>("m_vaf_min"));
    MELTOVA_TRY_ASSIGN(params.m_min_depth, matches.get<std::uint32_t>("m_min_depth"));
    MELTOVA_TRY_ASSIGN(params.m_bq_ratio_min, matches.get<double>("m_bq_ratio_min"));
    MELTOVA_TRY_ASSIGN(params.m_read_position_min, matches.get<double>("m_read_position_min"));
    MELTOVA_TRY_ASSIGN(params.m_read_position_max, matches.get<double>("m_read_position_max"));
    MELTOVA_TRY_ASSIGN(params.m_max_coverage, matches.get<std::uint32_t>("m_max_coverage"));
    // The fractions (allele frequency and both read-position bounds) are limited to [0, 1]. The
    // ratio has only a floor of 0; the largest double is its ceiling.
    MELTOVA_TRY(check_option_range("m-vaf-min", params.m_vaf_min, 0.0, 1.0));
    MELTOVA_TRY(check_option_range("m-bq-ratio-min", params.m_bq_ratio_min, 0.0, std::numeric_limits<double>::max()));
    MELTOVA_TRY(check_option_range("m-read-position-min", params.m_read_position_min, 0.0, 1.0));
    MELTOVA_TRY(check_option_range("m-read-position-max", params.m_read_position_max, 0.0, 1.0));
    // Each bound can be valid alone while the pair is reversed. With min 0.8 and max 0.2, every
    // position is either below 0.8 or above 0.2, so all of them are filtered. Equal bounds are
    // accepted and pass only that one position.
    if (params.m_read_position_min > params.m_read_position_max) {
        return Report(fmt::format("`--m-read-position-min` ({}) is above `--m-read-position-max` ({})",
                                  params.m_read_position_min, params.m_read_position_max))
            .note("No read position would pass, so every methylation evidence would be filtered");
    }
    return params;
}

// Formats the same way as DenovoParams::debug_string: doubles go through metrics::debug::f64,
// counts print directly, and doubled braces are literal braces.
std::string ThresholdParams::debug_string() const {
    return fmt::format(
        "ThresholdParams {{ m_vaf_min: {}, m_min_depth: {}, m_bq_ratio_min: {}, m_read_position_min: {}, "
        "m_read_position_max: {}, m_max_coverage: {} }}",
        metrics::debug::f64(m_vaf_min), m_min_depth, metrics::debug::f64(m_bq_ratio_min),
        metrics::debug::f64(m_read_position_min), metrics::debug::f64(m_read_position_max), m_max_coverage);
}

// Reads the same matches as ThresholdParams::from_matches and passes any lookup or range error
// from there straight up.
Result<MethylationCallingParams> MethylationCallingParams::from_matches(const cli::Matches& matches) {
    MethylationCallingParams params;
    MELTOVA_TRY_ASSIGN(params.thresholds, ThresholdParams::from_matches(matches));
    return params;
}

std::string MethylationCallingParams::debug_string() const {
    // Nests the inner debug string, giving the form shown in the header.
    return "MethylationCallingParams { thresholds: " + thresholds.debug_string() + " }";
}

}  // namespace meltova::methylation
