/*
 * Builds a combined model file from three single-forest files. `pack_models` checks the output
 * first, loads the forests, flattens each with the feature count its role has under the chosen
 * feature set, adds the Platt pairs and the set, and saves the result; each failure stops it with
 * context naming the step.
 */
#include "pack/pack_models.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "call/ml/combined_model.hpp"
#include "grovekit/flat_forest.hpp"
#include "metrics/ml/features/simple_features.hpp"
#include "metrics/ml/features/standard_features.hpp"
#include "pack/load_random_forest.hpp"
#include "utils/logging.hpp"
#include "utils/same_file.hpp"
#include "utils/staged_output.hpp"

namespace meltova::pack {

namespace {

constexpr std::string_view kLogTarget = "meltova::pack";

// `Simple` takes the simple feature counts; every other set takes the standard ones.
ml::FeatureCounts feature_counts(ml::MlFeatureSet set) {
    if (set == ml::MlFeatureSet::Simple) return ml::SimpleFeatures().feature_num();
    return ml::StandardFeatures().feature_num();
}

}  // namespace

Status pack_models(const PackModelParams& params) {
    MELTOVA_SPAN(Info, "pack_models");
    // The output is checked against the inputs and its limits before any model is loaded, so a bad
    // output fails without reading the three files.
    MELTOVA_TRY(refuse_output_over_input({{params.output}}, {params.cpg, params.denovo, params.others}));
    MELTOVA_TRY(check_output_limits(params.output)
                    .context("Failed to create output file for model serialization")
                    .context("Failed to serialize model to " + params.output));
    MELTOVA_TRY_ASSIGN(const grovekit::RandomForest cpg,
                       load_random_forest(params.cpg).context("Failed to load CpG model"));
    MELTOVA_TRY_ASSIGN(const grovekit::RandomForest denovo,
                       load_random_forest(params.denovo).context("Failed to load de-novo CpG model"));
    MELTOVA_TRY_ASSIGN(const grovekit::RandomForest others,
                       load_random_forest(params.others).context("Failed to load others model"));

    const ml::FeatureCounts counts = feature_counts(params.ml_features);
    ml::MeltovaFlatModel model;
    // Each forest is flattened with the count of its own role (cpg, denovo or others) under the
    // same feature set.
    MELTOVA_TRY_ASSIGN(model.cpg, grovekit::FlatForest::from_forest(cpg, counts.cpg));
    MELTOVA_TRY_ASSIGN(model.denovo, grovekit::FlatForest::from_forest(denovo, counts.denovo));
    MELTOVA_TRY_ASSIGN(model.others, grovekit::FlatForest::from_forest(others, counts.others));
    model.cpg_platt = {params.cpg_platt_a, params.cpg_platt_b};
    model.denovo_platt = {params.denovo_platt_a, params.denovo_platt_b};
    model.others_platt = {params.others_platt_a, params.others_platt_b};
    model.feature_set = params.ml_features;

    // A directory that cannot be created shows up as the writer's failure to create the file.
    const std::filesystem::path parent = std::filesystem::path(params.output).parent_path();
    // A bare file name or "-" has an empty parent, so no directory is created for it.
    if (!parent.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(parent, ignored);
    }
    return call::ml::save_combined_model(model, params.output).context("Failed to serialize model to " + params.output);
}

}  // namespace meltova::pack
