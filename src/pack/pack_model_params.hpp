#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "main/defaults/option_defaults.hpp"
#include "metrics/ml/types.hpp"
#include "utils/result.hpp"

namespace meltova::pack {

// The options of `ml pack`: three single-forest model files, the combined model file to write, the feature set the
// forests were trained with and a Platt pair per forest. Paths are kept as typed; an output of "-" is standard
// output.
//
// Thread safety: a value type, built once and read only.
struct PackModelParams {
    std::string cpg;     // single-forest model file of the CpG model
    std::string denovo;  // single-forest model file of the de novo CpG model
    std::string others;  // single-forest model file of the model for all other sites
    std::string output = "./models/meltova_combined.rf.mpk.lz4";
    ml::MlFeatureSet ml_features = ml::feature_set_of_option(defaults::kMlFeatures);
    double cpg_platt_a = defaults::kPlattA;
    double cpg_platt_b = defaults::kPlattB;
    double denovo_platt_a = defaults::kPlattA;
    double denovo_platt_b = defaults::kPlattB;
    double others_platt_a = defaults::kPlattA;
    double others_platt_b = defaults::kPlattB;

    // Adds the options of `ml pack` in their help order.
    static void attach(cli::Command& command);
    // Rebuilds the record from the parse result of `ml pack`.
    static Result<PackModelParams> from_matches(const cli::Matches& matches);
    // "PackModelParams { cpg: \"cpg.mpk.lz4\", ..., ml_features: Standard, cpg_platt_a: 1.0, ... }".
    std::string debug_string() const;
};

}  // namespace meltova::pack

template <>
struct fmt::formatter<meltova::pack::PackModelParams> : fmt::formatter<std::string_view> {
    auto format(const meltova::pack::PackModelParams& params, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(params.debug_string(), ctx);
    }
};
