#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "main/defaults/option_defaults.hpp"
#include "meltova-types/region_text.hpp"
#include "utils/result.hpp"

namespace meltova::mbias {

// The options of `mbias`. The launcher uses the scripts directory, the BED path, the tabix program, the program path
// and whether a reference was given; every value but the scripts directory is passed on to the report script. Paths
// are kept as typed; exactly one of `bed_file` and `bam_file` is present after parsing.
//
// Thread safety: a value type, built once and read only.
struct MBiasParams {
    std::optional<std::string> bed_file;                  // per-read BED, tabix-indexed or indexable
    std::optional<std::string> bam_file;                  // alignments
    std::optional<types::RegionText> region;              // restrict the report to this region
    std::int32_t include_flag = defaults::kIncludeFlags;  // SAM flags a read must have
    std::int32_t exclude_flag = defaults::kExcludeFlags;  // SAM flags a read must not have
    std::optional<std::int32_t> read_length;              // read length for the report
    std::optional<std::string> reference;                 // FASTA; without it the V-bias and GC plots are off
    std::optional<std::string> vcf;                       // methylation calls for the GC/CpG plots
    bool no_vbias = false;                                // no V-bias plots
    bool no_gc = false;                                   // no GC/CpG bias plots
    std::string tabix_path = "tabix";                     // program that indexes the BED
    std::string bcftools_path = "bcftools";               // passed to the script
    std::string meltova_path = "meltova";                 // "meltova": this program's own path
    std::int32_t threads = defaults::kMbiasThreads;       // passed to the script
    bool wgbs = false;                                    // input with inverted conversion
    std::string output_prefix = ".";                      // where the script writes its report
    std::optional<std::string> r_script_dir;              // directory holding mbias.R; searched when absent

    // Adds the options of `mbias` in their help order. `--r-script-dir` falls back to `R_SCRIPT_DIR`.
    static void attach(cli::Command& command);
    // Rebuilds the record from the parse result of `mbias`. Fails when neither `--bed` nor `--bam` was given.
    static Result<MBiasParams> from_matches(const cli::Matches& matches);
    // "MBiasParams { bed_file: Some(\"reads.bed.gz\"), bam_file: None, ..., r_script_dir: None }".
    std::string debug_string() const;

    // The directory that holds the report script: `r_script_dir` when it is set and exists, else "scripts" beside
    // the executable or in the working directory, the first that exists. Errors are wrapped in "Failed to find R
    // scripts directory".
    Result<std::filesystem::path> find_scripts_dir() const;
    // The program path passed to the script: this executable's path when `meltova_path` is the default "meltova"
    // (the default again, with a warning, when that path is unknown), else `meltova_path` unchanged.
    std::string current_meltova_executable() const;
};

}  // namespace meltova::mbias

template <>
struct fmt::formatter<meltova::mbias::MBiasParams> : fmt::formatter<std::string_view> {
    auto format(const meltova::mbias::MBiasParams& params, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(params.debug_string(), ctx);
    }
};
