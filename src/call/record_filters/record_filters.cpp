/*
 * Turns the `--all` and `--cpgs-only` switches into two decisions per position: `keeps_position`
 * says whether a position's tags let it reach any output, and `record_scope` says which of its VCF
 * records are written. `attach` registers both switches, `from_matches` reads them back into a
 * `RecordFilters`, and the debug strings format the enum and the struct for logs.
 */
#include "call/record_filters/record_filters.hpp"

#include <fmt/format.h>

namespace meltova::record_filters {

std::string_view debug_string(RecordScope scope) noexcept {
    switch (scope) {
        case RecordScope::None:
            return "None";
        case RecordScope::MainOnly:
            return "MainOnly";
        case RecordScope::All:
            return "All";
    }
    // Reached only for a value outside the three enumerators, such as one cast from an integer; it
    // prints as the empty scope.
    return "None";
}

bool RecordFilters::keeps_position(const metrics::RecordTags& tags) const noexcept {
    // `--all` without `-c` keeps every position before coverage is looked at, so uncovered and
    // untagged positions pass too.
    if (vcf_all && !cpgs_only) return true;
    if (!tags.covered) return false;
    if (tags.cpg || tags.denovo_cpg || tags.denovo_cpg_partner) return true;
    // Reached only when `--all` without `-c` did not already return, so a variant that is not
    // CpG-related counts only with neither switch set; with `--all -c` an uncovered CpG has
    // already returned false above.
    return tags.variant && !vcf_all && !cpgs_only;
}

RecordScope RecordFilters::record_scope(const metrics::RecordTags& tags) const noexcept {
    const bool in_cpg = tags.cpg || tags.denovo_cpg;
    // Coverage is not checked under `--all`: with `-c`, an uncovered reference CpG gets `All` here
    // although `keeps_position` returns false for it.
    if (vcf_all) {
        if (!cpgs_only || in_cpg || tags.denovo_cpg_partner) return RecordScope::All;
        return RecordScope::None;
    }
    if (!tags.covered) return RecordScope::None;
    if (!cpgs_only || in_cpg || tags.denovo_cpg_partner) return RecordScope::MainOnly;
    return RecordScope::None;
}

void RecordFilters::attach(cli::Command& command) {
    command.arg(cli::Arg::flag("vcf_all")
                    .long_name("all")
                    .value_name("VCF_ALL")
                    .help("Output all positions, even if they do not pass filters")
                    .long_help("Output all positions, even if they do not pass filters.\n\nIf combined with "
                               "`--cpgs-only`, only CpG positions will be reported, including non-passing de-novo "
                               "CpGs, and those without coverage.")
                    .heading("Output Options"));
    command.arg(cli::Arg::flag("cpgs_only")
                    .short_name('c')
                    .value_name("CPGS_ONLY")
                    .help("Report CpGs only and default to BED output")
                    .default_computed(&defaults::cpgs_only)
                    .long_help("Report CpGs only and default to BED output\n\nOnly report positions that are CpGs in "
                               "the reference or variants that would result in a de-novo CpG.\n\nIf combined with "
                               "`--all`, non-passing de-novo CpG positions and CpGs in the reference but without "
                               "coverage in the sample will also be reported.")
                    .heading("Filter Options"));
}

Result<RecordFilters> RecordFilters::from_matches(const cli::Matches& matches) {
    RecordFilters filters;
    filters.vcf_all = matches.flag("vcf_all");
    filters.cpgs_only = matches.flag("cpgs_only");
    return filters;
}

std::string RecordFilters::debug_string() const {
    return fmt::format("RecordFilters {{ vcf_all: {}, cpgs_only: {} }}", vcf_all, cpgs_only);
}

}  // namespace meltova::record_filters
