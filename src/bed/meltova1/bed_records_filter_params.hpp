#pragma once

#include <string>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "utils/result.hpp"

namespace meltova::bed {

// Parameters for filtering BED records.
//
// Thread safety: a value type, built once and shared read-only.
struct BedRecordsFilterParams {
    bool include_empty = false;  // also write CpG positions without coverage

    // Adds the flag `--bed-include-empty` under "Filter Options".
    static void attach(cli::Command& command);
    static Result<BedRecordsFilterParams> from_matches(const cli::Matches& matches);
    // "BedRecordsFilterParams { include_empty: false }".
    std::string debug_string() const;

    friend bool operator==(const BedRecordsFilterParams&, const BedRecordsFilterParams&) = default;
};

}  // namespace meltova::bed
