#pragma once

#include <cstdint>
#include <span>

#include "grovekit/matrix_view.hpp"
#include "grovekit/tree/decision_tree_node.hpp"
#include "grovekit/tree/decision_tree_parameters.hpp"
#include "utils/result.hpp"

namespace grovekit {

// One regression tree: the parameters it was grown with and its root.
//
// Thread safety: a value type; a grown tree may be read from any number of threads.
struct DecisionTree {
    DecisionTreeParameters decision_tree_parameters;
    DecisionTreeNode node;

    // Grows `node` from `lists`: x.cols lists of equal length n >= 1 stored one after another, list f holding row
    // indices of x (bootstrap copies repeated) in ascending order of column f. The lists are rewritten. The growing
    // generator is seeded with `random_state`. Fails only on inconsistent arguments.
    meltova::Status fit_with_sorted_samples(MatrixView<const double> x, std::span<const double> y,
                                            std::span<std::uint32_t> lists);
};

}  // namespace grovekit
