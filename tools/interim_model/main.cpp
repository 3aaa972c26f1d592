// meltova-interim-model: writes the small combined model that stands in for the trained built-in model. Three
// forests over the standard row widths, fitted on synthetic rows whose target depends on a few columns; the Platt
// pairs are those the trained model ships with.
//
//   meltova-interim-model models/default.mpk.lz4

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "call/ml/combined_model.hpp"
#include "grovekit/flat_forest.hpp"
#include "grovekit/forest.hpp"
#include "metrics/ml/features/standard_features.hpp"
#include "metrics/ml/types.hpp"

namespace {

constexpr std::size_t kRows = 2000;
constexpr std::uint64_t kTrees = 24;

meltova::Result<grovekit::FlatForest> train(std::size_t n_features, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> x(kRows * n_features);
    std::vector<double> y(kRows);
    for (std::size_t row = 0; row < kRows; ++row) {
        double* values = &x[row * n_features];
        for (std::size_t column = 0; column < n_features; ++column) values[column] = uniform(generator);
        // A true allele: strong allele fraction and evidence, some noise.
        const double signal = values[0] + values[1] - values[n_features - 1] + 0.3 * uniform(generator);
        y[row] = signal > 0.8 ? 1.0 : 0.0;
    }
    grovekit::RandomForest forest;
    forest.random_forest_parameters.n_estimators = kTrees;
    forest.random_forest_parameters.seed = seed;
    forest.random_forest_parameters.decision_tree_parameters.max_depth = 6;
    forest.random_forest_parameters.decision_tree_parameters.max_features.kind = grovekit::MaxFeatures::Sqrt{};
    forest.random_forest_parameters.decision_tree_parameters.min_samples_split = 2;
    forest.random_forest_parameters.decision_tree_parameters.min_samples_leaf = 1;
    MELTOVA_TRY(forest.fit(grovekit::MatrixView<const double>::row_major(x.data(), kRows, n_features), y));
    return grovekit::FlatForest::from_forest(forest, n_features);
}

meltova::Status run(const char* path) {
    const meltova::ml::FeatureCounts counts = meltova::ml::StandardFeatures().feature_num();
    meltova::ml::MeltovaFlatModel model;
    MELTOVA_TRY_ASSIGN(model.cpg, train(counts.cpg, 1));
    MELTOVA_TRY_ASSIGN(model.denovo, train(counts.denovo, 2));
    MELTOVA_TRY_ASSIGN(model.others, train(counts.others, 3));
    model.cpg_platt = {-12.06979, 9.636898};
    model.denovo_platt = {-10.32767, 7.727786};
    model.others_platt = {-11.66407, 9.197644};
    model.feature_set = meltova::ml::MlFeatureSet::Standard;
    return meltova::call::ml::save_combined_model(model, path).context(std::string("Failed to write model to ") + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: meltova-interim-model OUTPUT.mpk.lz4\n", stderr);
        return 2;
    }
    const meltova::Status status = run(argv[1]);
    if (!status.ok()) {
        std::fprintf(stderr, "Error: %s\n", status.error().one_line().c_str());
        return 1;
    }
    return 0;
}
