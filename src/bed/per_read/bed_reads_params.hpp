#pragma once

#include <optional>
#include <string>

#include "bed/bed_format.hpp"
#include "bed/per_read/per_read.hpp"
#include "bed/writer/bed_writer.hpp"
#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "utils/result.hpp"

namespace meltova::bed {

// The per-read BED output options of `per-read`.
//
// Thread safety: a value type, built once and shared read-only.
struct BedReadsParams {
    std::string bed = "-";                // output path; "-" is standard output
    std::optional<BedFormat> bed_format;  // guessed from `bed` when absent

    // The format to write: `bed_format`, else guessed from the path (see `format_from_path`).
    BedFormat format() const;
    // Checks, before the work, that `bed` and the index written beside it fit the file system's limits (see
    // `meltova::check_output_limits`). Errors are wrapped as those of `writer`.
    Status check_output_limits() const;
    // Opens the per-read BED writer and writes its header. Errors are wrapped with "Failed to create BED writer for
    // {bed}".
    Result<BedWriter<PerRead>> writer() const;

    // Adds `--bed` (default "-") and `--bed-format` (requires `--bed`) under "Output Options".
    static void attach(cli::Command& command);
    static Result<BedReadsParams> from_matches(const cli::Matches& matches);
    // "BedReadsParams { bed: \"-\", bed_format: Some(BedGz) }".
    std::string debug_string() const;

    friend bool operator==(const BedReadsParams&, const BedReadsParams&) = default;
};

}  // namespace meltova::bed
