/*
 * Wires the four de novo CpG thresholds to the command line and back. attach declares each option
 * with its computed default and parser type. from_matches reads each option by the same id and
 * type, then range-checks the doubles. debug_string renders the result for logs. The ids and types
 * must agree between attach and from_matches.
 */
#include "call/denovo_cpg/denovo_params.hpp"

#include <limits>

#include <fmt/format.h>

#include "main/defaults/option_defaults.hpp"
#include "metrics/debug_text.hpp"
#include "utils/option_range.hpp"

namespace meltova::denovo_cpg {

void DenovoParams::attach(cli::Command& command) {
    // Depth is parsed as std::uint32_t, the type from_matches reads back. It gets no range check
    // there beyond what that type allows.
    command.arg(cli::Arg::option("cpg_novo_min_depth")
                    .value_name("CPG_NOVO_MIN_DEPTH")
                    .help("Minimum reads needed in support of de-novo CpG")
                    .default_computed(&defaults::cpg_novo_min_depth)
                    .value_parser<std::uint32_t>()
                    .heading("Filter Options"));
    command.arg(cli::Arg::option("cpg_novo_min_baseq")
                    .value_name("CPG_NOVO_MIN_BASEQ")
                    .help("Minimum base quality for de-novo CpGs")
                    .default_computed(&defaults::cpg_novo_min_baseq)
                    .value_parser<double>()
                    .heading("Filter Options"));
    command.arg(cli::Arg::option("cpg_novo_min_mapq")
                    .value_name("CPG_NOVO_MIN_MAPQ")
                    .help("Minimum mapping quality for de-novo CpGs")
                    .default_computed(&defaults::cpg_novo_min_mapq)
                    .value_parser<double>()
                    .heading("Filter Options"));
    command.arg(cli::Arg::option("cpg_novo_min_vaf")
                    .value_name("CPG_NOVO_MIN_VAF")
                    .help("Minimum variant allele frequency for de-novo CpGs")
                    .default_computed(&defaults::cpg_novo_min_vaf)
                    .value_parser<double>()
                    .heading("Filter Options"));
}

Result<DenovoParams> DenovoParams::from_matches(const cli::Matches& matches) {
    DenovoParams params;
    // Each assignment returns its lookup error at once, so a missing or mistyped option stops
    // before any range check.
    MELTOVA_TRY_ASSIGN(params.cpg_novo_min_depth, matches.get<std::uint32_t>("cpg_novo_min_depth"));
    MELTOVA_TRY_ASSIGN(params.cpg_novo_min_baseq, matches.get<double>("cpg_novo_min_baseq"));
    MELTOVA_TRY_ASSIGN(params.cpg_novo_min_mapq, matches.get<double>("cpg_novo_min_mapq"));
    MELTOVA_TRY_ASSIGN(params.cpg_novo_min_vaf, matches.get<double>("cpg_novo_min_vaf"));
    // The qualities have a floor of 0 and no practical ceiling: the largest double is the upper
    // bound, so only the floor takes effect.
    constexpr double kNoLimit = std::numeric_limits<double>::max();
    MELTOVA_TRY(check_option_range("cpg-novo-min-baseq", params.cpg_novo_min_baseq, 0.0, kNoLimit));
    MELTOVA_TRY(check_option_range("cpg-novo-min-mapq", params.cpg_novo_min_mapq, 0.0, kNoLimit));
    // Allele frequency is a fraction, so it is bounded to [0, 1]. A minimum above 1 would filter
    // every de novo allele.
    MELTOVA_TRY(check_option_range("cpg-novo-min-vaf", params.cpg_novo_min_vaf, 0.0, 1.0));
    return params;
}

// Doubles are formatted through metrics::debug::f64 and the depth directly. The doubled braces are
// literal braces in fmt.
std::string DenovoParams::debug_string() const {
    return fmt::format(
        "DenovoParams {{ cpg_novo_min_depth: {}, cpg_novo_min_baseq: {}, cpg_novo_min_mapq: {}, cpg_novo_min_vaf: "
        "{} }}",
        cpg_novo_min_depth, metrics::debug::f64(cpg_novo_min_baseq), metrics::debug::f64(cpg_novo_min_mapq),
        metrics::debug::f64(cpg_novo_min_vaf));
}

}  // namespace meltova::denovo_cpg
