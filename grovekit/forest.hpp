#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "grovekit/matrix_view.hpp"
#include "grovekit/tree/decision_tree.hpp"
#include "grovekit/tree/decision_tree_parameters.hpp"
#include "utils/result.hpp"

namespace grovekit {

// How a forest was, or is to be, trained. Every field is set by whoever builds the record.
struct RandomForestParameters {
    DecisionTreeParameters decision_tree_parameters;  // template for every tree
    std::uint64_t n_estimators = 0;                   // number of trees to grow
    std::uint64_t seed = 0;                           // seed of the generator that draws every tree's seed
    // Training threads: none means one, a positive value that many, zero or negative one per available processor.
    std::optional<std::int32_t> n_jobs;
};

// A regression random forest: its parameters and its trees, in the order of their seeds (none until trained).
//
// Thread safety: a value type; `fit` runs its own thread pool and must not overlap other use of the same forest.
struct RandomForest {
    RandomForestParameters random_forest_parameters;
    std::vector<DecisionTree> trees;

    // Grows `n_estimators` trees on bootstrap samples of the rows of x (one training example per row, one feature per
    // column, any layout) with targets y, replacing `trees`. The forest depends only on x, y, the parameters and the
    // seed, never on the number of threads. Fails, leaving `trees` untouched, when x has no rows or no columns, more
    // than 2^32 - 1 rows, or y does not hold one target per row.
    meltova::Status fit(MatrixView<const double> x, std::span<const double> y);

    // The out-of-bag prediction of every row of x, which must be the rows the forest was fitted on: the mean over
    // the trees whose bootstrap sample left the row out, each tree walked as its flat form is (row values and
    // thresholds compared in f32, labels in f32), NaN for a row that every tree drew. Runs on `n_jobs` threads; the
    // result does not depend on their number.
    std::vector<double> out_of_bag_means(MatrixView<const double> x) const;
};

}  // namespace grovekit
