#pragma once

#include <optional>
#include <string>

#include "bed/bed_format.hpp"
#include "bed/meltova1/bed_records_filter_params.hpp"
#include "bed/meltova1/meltova1_bed_format.hpp"
#include "bed/writer/bed_writer.hpp"
#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "utils/result.hpp"

namespace meltova::bed {

// The calls-BED options of `call`.
//
// Thread safety: a value type, built once and shared read-only.
struct BedParams {
    std::optional<std::string> bed;       // output path, "-" for standard output; no calls BED when absent
    std::optional<BedFormat> bed_format;  // guessed from `bed` when absent
    BedRecordsFilterParams filters;

    // The format to write: `bed_format`, else guessed from the path (see `format_from_path`).
    BedFormat format() const;
    // Checks, before the work, that `bed` and the index written beside it fit the file system's limits (see
    // `meltova::check_output_limits`). Errors are wrapped as those of `writer`.
    Status check_output_limits() const;
    // No writer without `bed`; else the open calls-BED writer with its header written. Errors are wrapped with
    // "Failed to create BED writer for {bed}".
    Result<std::optional<BedWriter<Meltova1BedFormat>>> writer() const;

    // Adds `--bed` and `--bed-format` (requires `--bed`) under "Output Options", and `--bed-include-empty`.
    static void attach(cli::Command& command);
    static Result<BedParams> from_matches(const cli::Matches& matches);
    // "BedParams { bed: Some(\"calls.bed.gz\"), bed_format: None, filters: BedRecordsFilterParams { ... } }".
    std::string debug_string() const;

    friend bool operator==(const BedParams&, const BedParams&) = default;
};

}  // namespace meltova::bed
