/*
 * Tests FlatForest, the array form of a forest of DecisionTreeNode trees. from_forest numbers each
 * tree breadth-first into a slot of max_tree_size nodes, pads shorter trees with kFillerNode, and
 * records ForestMeta along with the real tree sizes. from_compact rebuilds the padded array from
 * the unpadded stored nodes, and validate_flat_forest checks the result. Prediction tests trace
 * rows through small hand-built trees and compare batched, column-major and predict_into walks
 * with predict_row bit for bit on random trees. Each rejection test pins the exact error text.
 */
#include "grovekit/flat_forest.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "grovekit/chacha_rng.hpp"
#include "tree_builders.hpp"

namespace grovekit {
namespace {

using testing::forest_of;
using testing::internal;
using testing::leaf;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Root tests feature 2 at 0.5: leaf 1.0 on the left; on the right feature 0 at 3.0 over the leaves 2.0 and 4.0.
std::unique_ptr<DecisionTreeNode> five_node_tree() {
    return internal(2, 0.5, leaf(1.0), internal(0, 3.0, leaf(2.0), leaf(4.0)));
}

// Records a failure with the error text and then takes the value, so callers pass only forests
// expected to flatten.
FlatForest flatten(std::vector<std::unique_ptr<DecisionTreeNode>> roots, std::uint64_t n_features) {
    auto flat = FlatForest::from_forest(forest_of(std::move(roots)), n_features);
    EXPECT_TRUE(flat.ok()) << (flat.ok() ? "" : flat.error().message());
    return std::move(flat).value();
}

std::vector<std::unique_ptr<DecisionTreeNode>> roots_of(std::unique_ptr<DecisionTreeNode> a,
                                                        std::unique_ptr<DecisionTreeNode> b = nullptr) {
    std::vector<std::unique_ptr<DecisionTreeNode>> roots;
    roots.push_back(std::move(a));
    if (b) roots.push_back(std::move(b));
    return roots;
}

// Takes the result's value directly, so callers pass rows at least as long as the forest's feature
// count.
double predict_one(const FlatForest& forest, std::vector<float> row) { return forest.predict_row(row).value(); }

TEST(FlatForestFromForest, NumbersTheFiveNodeTreeBreadthFirst) {
    const FlatForest forest = flatten(roots_of(five_node_tree()), 3);
    // The fields are left, right, feature_index and value. Leaves carry -1 children, feature 0 and
    // their label as value, and child indices count from the start of their own tree.
    const std::vector<FlatNode> expected{
        {1, 2, 2, 0.5F}, {-1, -1, 0, 1.0F}, {3, 4, 0, 3.0F}, {-1, -1, 0, 2.0F}, {-1, -1, 0, 4.0F}};
    EXPECT_EQ(forest.nodes(), expected);
    // Meta reads n_trees 1, n_features 3, max_tree_size 5 and max_depth 2, since the deepest
    // leaves lie two tests below the root.
    EXPECT_EQ(forest.meta(), (ForestMeta{1, 3, 5, 2}));
    EXPECT_EQ(forest.tree_sizes()[0], 5u);

    // In the first row, feature 2 is 0.7 ≥ 0.5, so the walk goes right to node 2; feature 0 is
    // 3.0, equal to that threshold, so it goes right again to 4.0. The next row has 2.0 < 3.0 and
    // ends at 2.0, and the last has 0.2 < 0.5 and stops at the root's left leaf.
    EXPECT_EQ(predict_one(forest, {3.0F, 0.0F, 0.7F}), 4.0);
    EXPECT_EQ(predict_one(forest, {2.0F, 0.0F, 0.7F}), 2.0);
    EXPECT_EQ(predict_one(forest, {9.0F, 0.0F, 0.2F}), 1.0);
}

// A row goes left only when its value is below the threshold; an equal value and NaN both fail
// that test and go right.
TEST(FlatForestPredict, SendsEqualAndNaNFeaturesRight) {
    const FlatForest forest = flatten(roots_of(five_node_tree()), 3);
    EXPECT_EQ(predict_one(forest, {0.0F, 0.0F, 0.5F}), 2.0);  // equal to the root's threshold
    EXPECT_EQ(predict_one(forest, {kNaN, 0.0F, kNaN}), 4.0);  // NaN at both tests
    // The float just below 0.5 is the largest value that goes left at the root.
    EXPECT_EQ(predict_one(forest, {3.0F, 0.0F, std::nextafter(0.5F, 0.0F)}), 1.0);
}

// The double threshold 0.1 is stored as the float nearest to it. A row value equal to that float
// therefore goes right, while the float just below it goes left.
TEST(FlatForestPredict, ComparesAgainstTheNearestFloatOfTheThreshold) {
    const FlatForest forest = flatten(roots_of(internal(0, 0.1, leaf(-1.0), leaf(1.0))), 1);
    EXPECT_EQ(forest.nodes()[0].value, 0.1F);
    EXPECT_EQ(predict_one(forest, {static_cast<float>(0.1)}), 1.0);
    EXPECT_EQ(predict_one(forest, {std::nextafter(0.1F, 0.0F)}), -1.0);
}

// The leaf tree fills slots 0 to 4 with its one real node and four fillers, so the five-node tree
// starts at index 5 = 1 × max_tree_size.
TEST(FlatForestFromForest, PadsSmallerTreesWithFillerLeaves) {
    const FlatForest forest = flatten(roots_of(leaf(0.25), five_node_tree()), 3);
    EXPECT_EQ(forest.meta(), (ForestMeta{2, 3, 5, 2}));
    EXPECT_EQ(forest.tree_sizes()[0], 1u);
    EXPECT_EQ(forest.nodes()[0], (FlatNode{-1, -1, 0, 0.25F}));
    for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(forest.nodes()[i], kFillerNode);
    EXPECT_EQ(forest.nodes()[5], (FlatNode{1, 2, 2, 0.5F}));
    // The filler's 16 bytes are pinned exactly, not only its field values.
    const auto bytes = std::bit_cast<std::array<std::uint8_t, 16>>(kFillerNode);
    EXPECT_EQ(bytes,
              (std::array<std::uint8_t, 16>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
    // (0.25 + 4.0) / 2, and a single leaf at max_depth 0 still predicts its label.
    EXPECT_EQ(predict_one(forest, {3.0F, 0.0F, 0.7F}), 2.125);
    EXPECT_EQ(predict_one(flatten(roots_of(leaf(0.75)), 1), {123.0F}), 0.75);
}

// Each case breaks one rule and pins its error text. A null root stands for a forest with no
// trees, since it is left out of the roots vector.
TEST(FlatForestFromForest, RefusesMalformedTreesAndArguments) {
    struct Case {
        const char* name;
        std::unique_ptr<DecisionTreeNode> root;  // none: a forest without trees
        std::uint64_t n_features;
        const char* message;
    };
    // bare keeps its feature index but loses its threshold, while no_left and no_right each lack
    // one child.
    auto bare = internal(0, 1.0, leaf(1.0), leaf(2.0));
    bare->feature_value.reset();
    auto no_left = internal(0, 1.0, nullptr, leaf(2.0));
    auto no_right = internal(0, 1.0, leaf(1.0), nullptr);
    std::vector<Case> cases;
    cases.push_back({"no features", five_node_tree(), 0, "n_features must be > 0"});
    cases.push_back({"no trees", nullptr, 3, "Forest must have at least one tree"});
    // A default node has neither a label nor a feature index, so it is judged as a leaf and
    // refused for the missing label.
    cases.push_back({"nothing set", std::make_unique<DecisionTreeNode>(), 3,
                     "leaf node (feature_index is None) must have a label"});
    cases.push_back(
        {"no threshold", std::move(bare), 3, "internal node (feature_index is Some) must have a feature_value"});
    cases.push_back(
        {"no left child", std::move(no_left), 3, "internal node (feature_index is Some) must have a left child"});
    cases.push_back(
        {"no right child", std::move(no_right), 3, "internal node (feature_index is Some) must have a right child"});
    // The root tests feature 2, which is not below a count of 2.
    cases.push_back(
        {"feature beyond the count", five_node_tree(), 2, "tree 0, node 0: feature index 2 is not below n_features 2"});
    for (Case& c : cases) {
        std::vector<std::unique_ptr<DecisionTreeNode>> roots;
        if (c.root) roots.push_back(std::move(c.root));
        const auto flat = FlatForest::from_forest(forest_of(std::move(roots)), c.n_features);
        ASSERT_FALSE(flat.ok()) << c.name;
        EXPECT_EQ(flat.error().message(), c.message) << c.name;
    }
}

// The stored parts of a forest, to be restored by `from_compact`.
struct Stored {
    ForestMeta meta;
    std::vector<std::uint32_t> tree_sizes;
    // The trees' real nodes stored back to back with no filler, each tree's child indices counting
    // from its own first node.
    std::vector<FlatNode> compact;
};

// Tree 0 is the five-node tree, tree 1 a stump on feature 1.
Stored valid_stored() {
    // Tree 1 has three nodes, so the stored total is 5 + 3 = 8. Its stump's children are 1 and 2
    // within that tree, not 6 and 7.
    return {{2, 3, 5, 2},
            {5, 3},
            {{1, 2, 2, 0.5F},
             {-1, -1, 0, 1.0F},
             {3, 4, 0, 3.0F},
             {-1, -1, 0, 2.0F},
             {-1, -1, 0, 4.0F},
             {1, 2, 1, 0.0F},
             {-1, -1, 0, -1.0F},
             {-1, -1, 0, 1.0F}}};
}

TEST(FlatForestFromCompact, RestoresThePaddedArray) {
    const Stored stored = valid_stored();
    const auto forest = FlatForest::from_compact(stored.meta, stored.tree_sizes, stored.compact);
    ASSERT_TRUE(forest.ok()) << forest.error().message();
    EXPECT_EQ(forest->meta(), stored.meta);
    // Two slots of five give ten nodes: tree 1 fills indices 5 to 7, and 8 and 9 are filler.
    ASSERT_EQ(forest->nodes().size(), 10u);
    EXPECT_EQ(forest->nodes()[5], (FlatNode{1, 2, 1, 0.0F}));
    EXPECT_EQ(forest->nodes()[8], kFillerNode);
    EXPECT_EQ(forest->nodes()[9], kFillerNode);
    // The rebuilt array passes the same check a flattened forest must pass.
    EXPECT_TRUE(validate_flat_forest(forest->meta(), forest->tree_sizes(), forest->nodes()).ok());
}

// Each case damages a valid store so that a single rule is broken, and expects that rule's exact
// message.
TEST(FlatForestFromCompact, RefusesEveryInconsistentForest) {
    struct Case {
        const char* name;
        void (*damage)(Stored&);
        const char* message;
    };
    const Case cases[] = {
        {"a tree size missing", [](Stored& s) { s.tree_sizes.pop_back(); }, "expected 2 tree_sizes entries, got 1"},
        {"a stored node missing", [](Stored& s) { s.compact.pop_back(); }, "expected 8 compact nodes, got 7"},
        {"a tree larger than the slot",
         [](Stored& s) {
             // Tree 0 shrinks to 3 so the stored count still matches 3 + 5 = 8, which lets the
             // check reach tree 1's size against the slot.
             s.meta.max_tree_size = 4;
             s.tree_sizes = {3, 5};
         },
         "tree 1: size 5 exceeds max_tree_size 4"},
        {"no trees",
         [](Stored& s) {
             // Sizes and nodes are emptied too, so their counts still agree with zero trees.
             s.meta.n_trees = 0;
             s.tree_sizes.clear();
             s.compact.clear();
         },
         "n_trees must be > 0"},
        {"no features", [](Stored& s) { s.meta.n_features = 0; }, "n_features must be > 0"},
        {"an empty tree",
         [](Stored& s) {
             // compact is cut to 5 to keep matching the sum 5 + 0, which leaves the empty tree as
             // the only fault.
             s.tree_sizes = {5, 0};
             s.compact.resize(5);
         },
         "tree 1: size 0, but a tree has at least its root"},
        {"a slot longer than the largest tree", [](Stored& s) { s.meta.max_tree_size = 6; },
         "max_tree_size 6 differs from the largest tree size 5"},
        {"a child pointing back", [](Stored& s) { s.compact[2].left = 1; },
         "tree 0, node 2: child index 1 is not after the node inside the tree of 5 nodes"},
        {"a child pointing at itself", [](Stored& s) { s.compact[0].right = 0; },
         "tree 0, node 0: child index 0 is not after the node inside the tree of 5 nodes"},
        {"a child beyond the tree", [](Stored& s) { s.compact[5].right = 3; },
         "tree 1, node 0: child index 3 is not after the node inside the tree of 3 nodes"},
        {"a negative right child", [](Stored& s) { s.compact[5].right = -1; },
         "tree 1, node 0: child index -1 is not after the node inside the tree of 3 nodes"},
        {"a feature beyond n_features", [](Stored& s) { s.compact[2].feature_index = 3; },
         "tree 0, node 2: feature index 3 is not below n_features 3"},
        {"a threshold that is not a number", [](Stored& s) { s.compact[2].value = kNaN; },
         "tree 0, node 2: split threshold nan is not a finite number"},
        {"an infinite threshold", [](Stored& s) { s.compact[5].value = -std::numeric_limits<float>::infinity(); },
         "tree 1, node 0: split threshold -inf is not a finite number"},
        {"a tree deeper than max_depth", [](Stored& s) { s.meta.max_depth = 1; },
         "tree 0: depth 2 exceeds max_depth 1"},
    };
    // Each case starts from a fresh valid store, so damage from one case never carries into the
    // next.
    for (const Case& c : cases) {
        Stored stored = valid_stored();
        c.damage(stored);
        const auto forest = FlatForest::from_compact(stored.meta, stored.tree_sizes, stored.compact);
        ASSERT_FALSE(forest.ok()) << c.name;
        EXPECT_EQ(forest.error().message(), c.message) << c.name;
    }
}

TEST(FlatForestFromCompact, BoundsThePaddingByTheStoredNodes) {
    // 40 trees with a slot of 5 nodes need 200 padded nodes for 44 stored: accepted. A slot of 1000 with one
    // large tree and 39 single leaves would pad 40000 nodes for 1038: refused before anything is allocated.
    Stored stored = valid_stored();
    // 44 stored nodes: 5 for tree 0 and 39 single leaves. 40 × 5 = 200 padded nodes is within 16 ×
    // 44 = 704.
    stored.meta = {40, 3, 5, 2};
    stored.tree_sizes.assign(40, 1);
    stored.tree_sizes[0] = 5;
    stored.compact.resize(5);
    stored.compact.insert(stored.compact.end(), 39, FlatNode{-1, -1, 0, 1.0F});
    EXPECT_TRUE(FlatForest::from_compact(stored.meta, stored.tree_sizes, stored.compact).ok());

    std::vector<FlatNode> chain;
    // Node i points to 2i + 1 and 2i + 2, so the 499 internal nodes and 500 leaves form a 999-node
    // tree in which every child comes after its parent.
    for (std::int32_t i = 0; i < 499; ++i) chain.push_back({2 * i + 1, 2 * i + 2, 0, 0.0F});
    chain.push_back({-1, -1, 0, 0.0F});
    chain.resize(999, FlatNode{-1, -1, 0, 1.0F});
    // 40 × 999 = 39960 padded nodes against 16 × (999 + 39) = 16608, so the store is refused.
    stored.meta = {40, 3, 999, 499};
    stored.tree_sizes[0] = 999;
    stored.compact = chain;
    stored.compact.insert(stored.compact.end(), 39, FlatNode{-1, -1, 0, 1.0F});
    const auto forest = FlatForest::from_compact(stored.meta, stored.tree_sizes, stored.compact);
    ASSERT_FALSE(forest.ok());
    EXPECT_EQ(forest.error().message(),
              "40 trees of max_tree_size 999 need 39960 padded nodes, more than 16 times the 1038 real nodes");
}

TEST(ValidateFlatForest, RefusesANodeArrayOfTheWrongLength) {
    const FlatForest forest = flatten(roots_of(five_node_tree()), 3);
    const std::vector<FlatNode> nodes = forest.nodes();
    // Only the first 4 of the 5 nodes are passed, so the length check against n_trees ×
    // max_tree_size fails.
    const auto status = validate_flat_forest(forest.meta(), forest.tree_sizes(), std::span(nodes).first(4));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), "expected 5 nodes (1 trees of max_tree_size 5), got 4");
}

// A forest of random trees over `n_features` features with thresholds on a coarse grid, so that rows hit them.
FlatForest random_forest(std::size_t n_trees, std::uint32_t n_features, std::uint64_t seed) {
    ChaChaRng rng = ChaChaRng::from_seed(seed);
    std::vector<std::unique_ptr<DecisionTreeNode>> roots;
    for (std::size_t t = 0; t < n_trees; ++t) {
        // Grow by turning random leaves into splits, breadth of choice kept in a list of open leaves.
        auto root = leaf(0.0);
        // leaves holds exactly the current leaves: each split replaces the picked leaf with its
        // new left child and appends its right child.
        std::vector<DecisionTreeNode*> leaves{root.get()};
        // Each tree gets 1 + uniform_index(60) splits, so it always has at least one.
        const std::size_t splits = 1 + rng.uniform_index(60);
        for (std::size_t s = 0; s < splits; ++s) {
            const std::size_t pick = rng.uniform_index(leaves.size());
            DecisionTreeNode* node = leaves[pick];
            node->label.reset();
            node->feature_index = rng.uniform_index(n_features);
            // Thresholds lie on the grid k / 4 + 0.1 for k below 20; for example, k = 3 gives
            // 0.85.
            node->feature_value = static_cast<double>(rng.uniform_index(20)) / 4.0 + 0.1;
            // Left and right leaves use the divisors 997 and 991, so siblings share a value only
            // when both draws are 0, or 997 and 991.
            node->left_child = leaf(static_cast<double>(rng.uniform_index(1000)) / 997.0);
            node->right_child = leaf(static_cast<double>(rng.uniform_index(1000)) / 991.0);
            leaves[pick] = node->left_child.get();
            leaves.push_back(node->right_child.get());
        }
        roots.push_back(std::move(root));
    }
    return flatten(std::move(roots), n_features);
}

TEST(FlatForestPredict, BatchedWalkGivesTheBitsOfThePerRowWalkInAnyLayout) {
    constexpr std::uint32_t kFeatures = 6;
    constexpr std::size_t kRows = 2203;                          // whole blocks and a partial one
    const FlatForest forest = random_forest(270, kFeatures, 4);  // a full chunk of trees and a short one
    ChaChaRng rng = ChaChaRng::from_seed(12);
    // Two spare columns: rows may be longer than the forest's feature count.
    std::vector<float> rows(kRows * (kFeatures + 2));
    for (auto& v : rows) {
        // A draw of 0 gives NaN. Draws divisible by 3 get + 0.1, which puts them on or near the
        // threshold grid, so rows also land at or beside the thresholds.
        const auto draw = rng.uniform_index(24);
        v = draw == 0 ? kNaN : static_cast<float>(draw) / 4.0F + (draw % 3 == 0 ? 0.1F : 0.0F);
    }
    const auto row_major = MatrixView<const float>::row_major(rows.data(), kRows, kFeatures + 2);
    std::vector<float> columns(rows.size());
    // Copies the same values in column-major order, with value (r, c) at c × kRows + r.
    for (std::size_t r = 0; r < kRows; ++r) {
        for (std::size_t c = 0; c < kFeatures + 2; ++c) columns[c * kRows + r] = rows[r * (kFeatures + 2) + c];
    }
    const auto column_major = MatrixView<const float>::column_major(columns.data(), kRows, kFeatures + 2);

    const auto batched = forest.predict(row_major);
    const auto strided = forest.predict(column_major);
    ASSERT_TRUE(batched.ok());
    ASSERT_TRUE(strided.ok());
    ASSERT_EQ(batched->size(), kRows);
    for (std::size_t r = 0; r < kRows; ++r) {
        // The single-row walk sees only the first kFeatures columns, so the spare columns cannot
        // affect it. Comparing bit patterns requires the exact same double, not just a close one.
        const double single = forest.predict_row(std::span<const float>(&rows[r * (kFeatures + 2)], kFeatures)).value();
        EXPECT_EQ(std::bit_cast<std::uint64_t>((*batched)[r]), std::bit_cast<std::uint64_t>(single)) << "row " << r;
        EXPECT_EQ(std::bit_cast<std::uint64_t>((*strided)[r]), std::bit_cast<std::uint64_t>(single)) << "row " << r;
    }
}

TEST(FlatForestPredict, PredictIntoGivesTheBitsOfPredictRowForAnyRowAndTreeCount) {
    // Row counts around the lock-step group and block sizes, trees from a single one to an odd many.
    const struct {
        std::size_t rows;
        std::size_t trees;
    } cases[] = {{1, 1}, {7, 3}, {8, 17}, {9, 1}, {15, 33}, {255, 5}, {257, 31}, {517, 2}, {1029, 9}};
    constexpr std::uint32_t kFeatures = 5;
    for (const auto& c : cases) {
        // The forest seed (rows + trees) and the row seed (rows) change from case to case.
        const FlatForest forest = random_forest(c.trees, kFeatures, c.rows + c.trees);
        ChaChaRng rng = ChaChaRng::from_seed(c.rows);
        std::vector<float> rows(c.rows * kFeatures);
        for (auto& v : rows) {
            // Values are k / 8 for k up to 39, and NaN for a draw of 40.
            const auto draw = rng.uniform_index(41);
            v = draw == 40 ? kNaN : static_cast<float>(draw) / 8.0F;
        }
        // Leaf values here are never negative, so -1 cannot be a real prediction and any entry
        // predict_into leaves unwritten fails the comparison.
        std::vector<double> out(c.rows, -1.0);
        ASSERT_TRUE(forest.predict_into(MatrixView<const float>::row_major(rows.data(), c.rows, kFeatures), out).ok());
        for (std::size_t r = 0; r < c.rows; ++r) {
            const double single = forest.predict_row(std::span<const float>(&rows[r * kFeatures], kFeatures)).value();
            ASSERT_EQ(std::bit_cast<std::uint64_t>(out[r]), std::bit_cast<std::uint64_t>(single))
                << c.rows << " rows, " << c.trees << " trees, row " << r;
        }
    }
}

TEST(FlatForestPredict, RefusesShortRowsAndAcceptsNoRows) {
    const FlatForest forest = flatten(roots_of(five_node_tree()), 3);
    const std::vector<float> two{1.0F, 2.0F};
    const auto row = forest.predict_row(two);
    ASSERT_FALSE(row.ok());
    // The single-row and batched paths word their messages differently ("a row" and "rows").
    EXPECT_EQ(row.error().message(), "expected a row of at least 3 features, got 2");
    const auto batch = forest.predict(MatrixView<const float>::row_major(two.data(), 1, 2));
    ASSERT_FALSE(batch.ok());
    EXPECT_EQ(batch.error().message(), "expected rows of at least 3 features, got 2");
    // A zero-row matrix over a null pointer is accepted and yields an empty result.
    const auto none = forest.predict(MatrixView<const float>::row_major(nullptr, 0, 3));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace grovekit
