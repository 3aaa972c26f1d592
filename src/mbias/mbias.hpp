#pragma once

#include <string>
#include <vector>

#include "mbias/mbias_params.hpp"
#include "utils/result.hpp"

namespace meltova::mbias {

// The arguments of the report script, each option name and value a separate argument: the input ("--bed" or
// "--bam"), the flag masks, the tool paths with `meltova_path` as given here, the output prefix and threads, then
// the optional region, read length, reference and VCF, and the switches. Without a reference the V-bias and GC
// plots are switched off.
std::vector<std::string> script_arguments(const MBiasParams& params, const std::string& meltova_path);

// Runs `mbias`: finds the scripts directory and its "mbias.R", makes sure a BED input has its tabix index, and runs
// the script with `script_arguments`, waiting for it. Success only when the script exits with code 0.
//
// Thread safety: runs on the calling thread; the tabix run and the script are child processes that inherit the
// standard streams, the environment and the working directory.
Status mbias(const MBiasParams& params);

}  // namespace meltova::mbias
