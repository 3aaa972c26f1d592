#pragma once

#include <cstdint>
#include <string>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "main/defaults/option_defaults.hpp"
#include "utils/result.hpp"

namespace meltova::denovo_cpg {

// The thresholds of an allele that forms a CpG the reference lacks (a C before a reference G, a G after a
// reference C). A de novo allele failing one of them gets the matching FILTER id.
//
// Thread safety: a value type, built once and shared read-only.
struct DenovoParams {
    std::uint32_t cpg_novo_min_depth = defaults::kCpgNovoMinDepth;  // fewest reads of the de novo allele
    double cpg_novo_min_baseq = defaults::kCpgNovoMinBaseq;         // lowest root mean square base quality of its reads
    double cpg_novo_min_mapq = defaults::kCpgNovoMinMapq;  // lowest root mean square mapping quality of its reads
    double cpg_novo_min_vaf = defaults::kCpgNovoMinVaf;    // lowest allele frequency

    // Adds `--cpg-novo-min-depth`, `--cpg-novo-min-baseq`, `--cpg-novo-min-mapq` and `--cpg-novo-min-vaf`, in that
    // order, under "Filter Options".
    static void attach(cli::Command& command);
    static Result<DenovoParams> from_matches(const cli::Matches& matches);

    // "DenovoParams { cpg_novo_min_depth: 2, cpg_novo_min_baseq: 15.0, ... }".
    std::string debug_string() const;

    friend bool operator==(const DenovoParams&, const DenovoParams&) = default;
};

}  // namespace meltova::denovo_cpg
