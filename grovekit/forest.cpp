/*
 * Fits a regression forest and computes out-of-bag predictions, both on a TBB arena sized from
 * `n_jobs`. Fitting draws every tree's seed first, then copies x into contiguous feature columns
 * with one argsort each. It then grows the trees in parallel, and each tree stores its seed in
 * `random_state`. The out-of-bag pass does not keep the samples; it regenerates each tree's
 * bootstrap from that stored seed.
 */
#include "grovekit/forest.hpp"

#include <limits>

#include <fmt/format.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include "grovekit/chacha_rng.hpp"
#include "grovekit/utils.hpp"

namespace grovekit {
namespace {

// Maps `n_jobs` to an arena size: none gives 1, a positive n gives n, and zero or negative gives
// TBB's automatic concurrency.
int pool_size(const std::optional<std::int32_t>& n_jobs) {
    if (!n_jobs) return 1;
    if (*n_jobs > 0) return *n_jobs;
    return tbb::task_arena::automatic;
}

// The bootstrap counts of the tree of one seed: how often each of the n rows was drawn.
std::vector<std::uint32_t> bootstrap_counts(std::uint64_t seed, std::size_t n_rows) {
    // The same seed and row count give the same counts, and out_of_bag_means relies on this to
    // rebuild a tree's sample.
    ChaChaRng bootstrap = ChaChaRng::from_seed(seed);
    return sample_weights(n_rows, bootstrap);
}

// One row down one tree, compared as the flat forest compares.
double walk(const DecisionTreeNode& root, MatrixView<const double> x, std::size_t row) {
    const DecisionTreeNode* node = &root;
    while (node->feature_index) {
        const float value = static_cast<float>(x(row, static_cast<std::size_t>(*node->feature_index)));
        // Both sides are rounded to f32 first, as in the flat form. A NaN value fails `<` and goes
        // right, and so does a value of 2.5 against a threshold of 2.5.
        node = value < static_cast<float>(*node->feature_value) ? node->left_child.get() : node->right_child.get();
    }
    // A leaf without a label predicts 0; the label is rounded to f32 and then widened, to match
    // the flat leaf.
    return static_cast<float>(node->label.value_or(0.0));
}

// Grows the tree of one seed; `lists` is the calling thread's storage for the expanded lists, reused across trees.
DecisionTree grow_tree(std::uint64_t seed, MatrixView<const double> columns, std::span<const double> y,
                       std::span<const std::vector<std::uint32_t>> sorted, const DecisionTreeParameters& template_,
                       std::vector<std::uint32_t>& lists) {
    const std::vector<std::uint32_t> counts = bootstrap_counts(seed, columns.rows);
    // The thread's buffer is overwritten for each tree, so reusing it only saves allocations.
    sample_indices_from_weights(counts, sorted, lists);

    DecisionTree tree;
    tree.decision_tree_parameters = template_;
    // out_of_bag_means reads this stored seed back to regenerate this tree's bootstrap.
    tree.decision_tree_parameters.random_state = seed;
    // The arguments were checked by the forest; the lists are consistent by construction.
    (void)tree.fit_with_sorted_samples(columns, y, lists);
    return tree;
}

}  // namespace

meltova::Status RandomForest::fit(MatrixView<const double> x, std::span<const double> y) {
    if (x.rows == 0 || x.cols == 0) {
        return meltova::Report(fmt::format("Cannot fit a forest to {} rows by {} features", x.rows, x.cols));
    }
    // Rows are indexed as uint32 in the sorted orders and sample lists, so larger inputs are
    // refused.
    if (x.rows > std::numeric_limits<std::uint32_t>::max()) {
        return meltova::Report(fmt::format("Cannot fit a forest to {} rows: at most {} are supported", x.rows,
                                           std::numeric_limits<std::uint32_t>::max()));
    }
    if (y.size() != x.rows) {
        return meltova::Report(fmt::format("Expected {} targets, one per row, got {}", x.rows, y.size()));
    }
    const RandomForestParameters& parameters = random_forest_parameters;
    const std::size_t n_rows = x.rows;
    const std::size_t n_features = x.cols;

    // Seeds first, so that no tree depends on scheduling.
    ChaChaRng forest_rng = ChaChaRng::from_seed(parameters.seed);
    std::vector<std::uint64_t> seeds(parameters.n_estimators);
    // Seed t is always the t-th draw of the forest generator, whatever thread later grows tree t.
    for (auto& seed : seeds) seed = forest_rng.next_u64();

    tbb::task_arena arena(pool_size(parameters.n_jobs));
    // Example: 3 rows by 2 features gives 6 doubles, with feature 1 starting at offset 3; each
    // column is contiguous whatever layout x has.
    std::vector<double> column_major(n_rows * n_features);
    const auto columns = MatrixView<const double>::column_major(column_major.data(), n_rows, n_features);
    std::vector<std::vector<std::uint32_t>> sorted(n_features);
    std::vector<DecisionTree> grown(seeds.size());
    tbb::enumerable_thread_specific<std::vector<std::uint32_t>> expanded_lists;
    arena.execute([&] {
        tbb::parallel_for(std::size_t{0}, n_features, [&](std::size_t f) {
            double* column = column_major.data() + f * n_rows;
            for (std::size_t r = 0; r < n_rows; ++r) column[r] = x(r, f);
            // Each feature writes only its own column and its own slot of `sorted`. parallel_for
            // returns only once every column is sorted, which the tree loop below needs.
            sorted[f] = argsort(std::span<const double>(column, n_rows));
        });
        // Grain size 1 lets every tree be its own task, and each task writes only grown[t].
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, seeds.size(), 1),
                          [&](const tbb::blocked_range<std::size_t>& range) {
                              for (std::size_t t = range.begin(); t != range.end(); ++t) {
                                  grown[t] = grow_tree(seeds[t], columns, y, sorted,
                                                       parameters.decision_tree_parameters, expanded_lists.local());
                              }
                          });
    });
    // `trees` changes only here, after every check has passed; with n_estimators 0 it becomes
    // empty.
    trees = std::move(grown);
    return meltova::success();
}

std::vector<double> RandomForest::out_of_bag_means(MatrixView<const double> x) const {
    const std::size_t n_rows = x.rows;
    // in_bag[t * n_rows + r] marks the rows tree t drew.
    std::vector<std::uint8_t> in_bag(trees.size() * n_rows);
    std::vector<double> means(n_rows);
    tbb::task_arena arena(pool_size(random_forest_parameters.n_jobs));
    arena.execute([&] {
        tbb::parallel_for(std::size_t{0}, trees.size(), [&](std::size_t t) {
            // The row count comes from x.rows, so the regenerated counts match the fit only if x
            // has the fit's row count.
            const std::vector<std::uint32_t> counts = bootstrap_counts(trees[t].decision_tree_parameters.random_state,
                                                                       n_rows);
            for (std::size_t r = 0; r < n_rows; ++r) in_bag[t * n_rows + r] = counts[r] > 0 ? 1 : 0;
        });
        // Each row sums its trees in tree order, so the bits do not depend on the scheduling.
        tbb::parallel_for(std::size_t{0}, n_rows, [&](std::size_t r) {
            double sum = 0.0;
            std::size_t count = 0;
            for (std::size_t t = 0; t < trees.size(); ++t) {
                if (in_bag[t * n_rows + r] != 0) continue;
                sum += walk(trees[t].node, x, r);
                ++count;
            }
            // A row that every tree drew gets NaN instead of a division by zero; with no trees,
            // every row is NaN.
            means[r] = count == 0 ? std::numeric_limits<double>::quiet_NaN() : sum / static_cast<double>(count);
        });
    });
    return means;
}

}  // namespace grovekit
