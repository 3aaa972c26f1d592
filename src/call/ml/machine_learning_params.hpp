#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "main/defaults/option_defaults.hpp"
#include "meltova-types/probability.hpp"
#include "metrics/ml/predict.hpp"
#include "utils/result.hpp"

namespace meltova::call::ml {

// The machine-learning options of `call`.
//
// Thread safety: a value type, built once and shared read-only.
struct MachineLearningParams {
    bool no_ml = false;  // hard thresholds only: no model is loaded
    types::Probability ml =
        types::Probability::new_panicky(defaults::kMlThreshold);  // score threshold of a passing allele
    bool gpu = false;                                             // score on the graphics processor
    std::optional<std::string> model;  // combined model file ("/dev/stdin" for "-"); the built-in model when absent

    // Adds `--no-ml`, `--ml` and `--model` under "Filter Options" and `--gpu` under "Processing Options".
    static void attach(cli::Command& command);
    static Result<MachineLearningParams> from_matches(const cli::Matches& matches);
    // "MachineLearningParams { no_ml: false, ml: Probability(0.5), gpu: false, model: None }".
    std::string debug_string() const;

    // The scoring state of the run: nothing loaded with `no_ml`; else the combined model from `model` or from
    // `builtin` (the built-in model's bytes), with the feature calculator of its feature set and, with `gpu`, its
    // three forests on the graphics processor. Fails with "Failed to load combined RF model" over the loading error,
    // or with "Failed to initialise GPU context" over the first GPU error, with a checklist note.
    Result<meltova::ml::MachineLearning> init(std::span<const std::uint8_t> builtin) const;
    // As above with the model built into the program.
    Result<meltova::ml::MachineLearning> init() const;

    friend bool operator==(const MachineLearningParams&, const MachineLearningParams&) = default;
};

// Rows of one GPU batch, fixed at set-up.
inline constexpr std::size_t kGpuBatchRows = 40000;

// The note of a failed GPU set-up: what to check on the machine.
extern const char* const kGpuChecklistNote;

}  // namespace meltova::call::ml
