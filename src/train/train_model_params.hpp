#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "main/defaults/option_defaults.hpp"
#include "meltova-types/probability.hpp"
#include "metrics/ml/types.hpp"
#include "sequence/reader_params.hpp"
#include "utils/result.hpp"

namespace meltova::train {

// The default `--output`: a directory.
inline constexpr const char* kDefaultModelOutput = "./models";

// Forest size and example counts of `ml train`, the same for the three forests.
//
// Thread safety: a value type.
struct ModelParameters {
    std::size_t n_trees = 800;       // trees per forest
    std::size_t max_features = 2;    // features tried at each split
    std::size_t n_positive = 4000;   // most positive examples (label 1.0) sampled per forest
    std::size_t n_negative = 16000;  // most negative examples (label 0.0) sampled per forest

    friend bool operator==(const ModelParameters&, const ModelParameters&) = default;
};

// The options of `ml train`: the alignments and reference, the truth VCF, where the combined model goes, the forest
// options, the feature set, the thread count and the seed of the example sampling and of the forests. `output` is
// kept as typed ("-" is standard output); see `model_output_path` for the file it names.
//
// Thread safety: a value type, built once and read only.
struct TrainModelParams {
    sequence::ReaderParams reader;
    std::string truth;                         // truth VCF/BCF with a CSI index
    std::string output = kDefaultModelOutput;  // the model file, or a directory to write the default file name into
    ModelParameters model_params;
    types::Probability ml = types::Probability::new_panicky(defaults::kMlThreshold);  // carried, not used by training
    ml::MlFeatureSet ml_features = ml::feature_set_of_option(defaults::kMlFeatures);
    std::size_t threads = 2;  // collection workers and forest-fitting threads; 0: one per processor
    std::uint64_t seed = 0;   // seed of the example sampling and of the forests

    // Adds the options of `ml train` in their help order.
    static void attach(cli::Command& command);
    // Rebuilds the record from the parse result of `ml train`.
    static Result<TrainModelParams> from_matches(const cli::Matches& matches);
    // "TrainModelParams { reader: ReaderParams { ... }, truth: \"truth.vcf.gz\", output: \"./models/\",
    // model_params: ModelParameters { n_trees: 800, ... }, ml: Probability(0.5), ml_features: Standard, threads: 8,
    // seed: 0 }".
    std::string debug_string() const;
};

}  // namespace meltova::train

template <>
struct fmt::formatter<meltova::train::TrainModelParams> : fmt::formatter<std::string_view> {
    auto format(const meltova::train::TrainModelParams& params, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(params.debug_string(), ctx);
    }
};
