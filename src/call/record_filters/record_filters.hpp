#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "main/defaults/option_defaults.hpp"
#include "metrics/record_tags.hpp"
#include "utils/result.hpp"

namespace meltova::record_filters {

// Which of a position's VCF records are written: none, the main record only, or the main record and its extra
// records.
enum class RecordScope : std::uint8_t { None, MainOnly, All };

// "None", "MainOnly", "All".
std::string_view debug_string(RecordScope scope) noexcept;

// The switches `--all` and `-c`/`--cpgs-only`, and the two rules that select positions and records from a
// position's tags:
//
//   --all  -c    position kept when                                  records written
//   no     no    covered and (cpg, dn-CpG, dn-partner or variant)     main record
//   no     yes   covered and (cpg, dn-CpG or dn-partner)              main record
//   yes    no    always                                              all records
//   yes    yes   covered and (cpg, dn-CpG or dn-partner)              all records
//
// Thread safety: a value type.
struct RecordFilters {
    bool vcf_all = false;                  // --all
    bool cpgs_only = defaults::kCpgsOnly;  // -c, --cpgs-only

    // Whether a position reaches any output at all.
    bool keeps_position(const metrics::RecordTags& tags) const noexcept;
    // Which of a position's VCF records are written.
    RecordScope record_scope(const metrics::RecordTags& tags) const noexcept;

    // Adds `--all` under "Output Options" and `-c`/`--cpgs-only` under "Filter Options".
    static void attach(cli::Command& command);
    static Result<RecordFilters> from_matches(const cli::Matches& matches);
    // "RecordFilters { vcf_all: false, cpgs_only: true }".
    std::string debug_string() const;

    friend constexpr bool operator==(const RecordFilters&, const RecordFilters&) noexcept = default;
};

}  // namespace meltova::record_filters
