/*
 * Registers the single `--bed-include-empty` flag and reads it back; the flag decides whether
 * zero-coverage positions are written to the calls BED.
 */
#include "bed/meltova1/bed_records_filter_params.hpp"

#include <fmt/format.h>

namespace meltova::bed {

void BedRecordsFilterParams::attach(cli::Command& command) {
    // The argument id is "include_empty" while the long name is "bed-include-empty", and
    // `from_matches` looks the flag up by the id.
    command.arg(
        cli::Arg::flag("include_empty")
            .long_name("bed-include-empty")
            .help("Include CpG positions with zero coverage")
            .long_help("Include CpG positions with zero coverage\n\nThis can be useful to get a complete list of "
                       "CpG positions in the output BED file. Note that this requires the input data to "
                       "contain a complete list of CpG positions, e.g. by using the `--cpgs-only` option when "
                       "calling methylation.")
            .default_value("false")
            .heading("Filter Options"));
}

Result<BedRecordsFilterParams> BedRecordsFilterParams::from_matches(const cli::Matches& matches) {
    BedRecordsFilterParams params;
    // Because of the "false" default the flag always has a value, so a plain `get<bool>` is used
    // instead of an optional read.
    MELTOVA_TRY_ASSIGN(params.include_empty, matches.get<bool>("include_empty"));
    return params;
}

std::string BedRecordsFilterParams::debug_string() const {
    return fmt::format("BedRecordsFilterParams {{ include_empty: {} }}", include_empty);
}

}  // namespace meltova::bed
