/*
 * Registers the quality-floor options and reads them back into QualityFilterParams. attach must
 * run on the command before from_matches, which looks the values up by the same ids.
 */
#include "call/variant_calling/quality_filter_params.hpp"

#include <fmt/format.h>

#include "main/defaults/option_defaults.hpp"

namespace meltova::variant_calling {

void QualityFilterParams::attach(cli::Command& command) {
    // Defaults come from defaults::min_mapq and defaults::min_baseq, and values are parsed as
    // 8-bit unsigned integers.
    command.arg(cli::Arg::option("min_mapq")
                    .value_name("MIN_MAPQ")
                    .help("Minimum mapping quality to consider a read")
                    .default_computed(&defaults::min_mapq)
                    .value_parser<std::uint8_t>()
                    .heading("Filter Options"));
    command.arg(cli::Arg::option("min_baseq")
                    .value_name("MIN_BASEQ")
                    .help("Minimum base quality to consider a base")
                    .default_computed(&defaults::min_baseq)
                    .value_parser<std::uint8_t>()
                    .heading("Filter Options"));
}

Result<QualityFilterParams> QualityFilterParams::from_matches(const cli::Matches& matches) {
    QualityFilterParams params;
    // The first missing or mistyped value returns its error, and min_baseq is then not read.
    MELTOVA_TRY_ASSIGN(params.min_mapq, matches.get<std::uint8_t>("min_mapq"));
    MELTOVA_TRY_ASSIGN(params.min_baseq, matches.get<std::uint8_t>("min_baseq"));
    return params;
}

std::string QualityFilterParams::debug_string() const {
    return fmt::format("QualityFilterParams {{ min_mapq: {}, min_baseq: {} }}", min_mapq, min_baseq);
}

}  // namespace meltova::variant_calling
