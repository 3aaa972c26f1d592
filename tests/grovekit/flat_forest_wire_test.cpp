/*
 * Tests the mpk encoding of FlatForest. Writing stores the meta, the real tree sizes and only the
 * real nodes, the nodes as one binary string of 16-byte little-endian records; reading rebuilds
 * the forest and checks it. trained() and random forests supply realistic input, while wire_bytes,
 * bytes_of and stored_bytes build crafted streams. These pin the reader's error texts, its map
 * form, its handling of leaf fields and its choice between packed and unpacked layouts. Several
 * tests check that a forest read back walks and predicts exactly like the one it came from.
 */
#include "grovekit/flat_forest_wire.hpp"

#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "codec_support.hpp"
#include "grovekit/chacha_rng.hpp"
#include "random_flat_forest.hpp"
#include "tree_builders.hpp"

namespace grovekit {
namespace {

using meltova::mpk::Encoder;
using testing::decode_error;
using testing::encoded;

// Fits a RandomForest on 500 rows of 9 features drawn from the grid k / 10, with target 1 when
// features 4 and 7 sum past 10. The seed and data are fixed, so only n_jobs differs between calls.
RandomForest trained(std::int32_t n_jobs) {
    ChaChaRng rng = ChaChaRng::from_seed(31);
    constexpr std::size_t kRows = 500;
    constexpr std::size_t kFeatures = 9;
    std::vector<double> x(kRows * kFeatures);
    std::vector<double> y(kRows);
    for (auto& v : x) v = static_cast<double>(rng.uniform_index(100)) / 10.0;
    for (std::size_t r = 0; r < kRows; ++r) y[r] = x[r * kFeatures + 4] + x[r * kFeatures + 7] > 10.0 ? 1.0 : 0.0;
    RandomForest forest{testing::parameters(MaxFeatures{MaxFeatures::Value{2}}, 40, 2024, n_jobs), {}};
    EXPECT_TRUE(forest.fit(MatrixView<const double>::row_major(x.data(), kRows, kFeatures), y).ok());
    return forest;
}

FlatForest flat(const RandomForest& forest, std::uint64_t n_features) {
    return FlatForest::from_forest(forest, n_features).value();
}

// Training on eight threads must encode to the same bytes as training on one; the size floor keeps
// a trivially small encoding from passing.
TEST(FlatForestWire, IsByteIdenticalForOneAndEightTrainingThreads) {
    const auto one = encoded(flat(trained(1), 9));
    const auto eight = encoded(flat(trained(8), 9));
    EXPECT_GT(one.size(), 1000u);
    EXPECT_EQ(one, eight);
}

TEST(FlatForestWire, RoundTripsByteIdenticallyWithFillerNodes) {
    const FlatForest forest = flat(trained(2), 9);
    // At least one tree is smaller than the slot, so filler nodes exist in memory but are not
    // written.
    ASSERT_NE(*std::min_element(forest.tree_sizes().begin(), forest.tree_sizes().end()), forest.meta().max_tree_size);
    const auto bytes = encoded(forest);
    const auto back = meltova::mpk::decode_bytes<FlatForest>(bytes);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(back->meta(), forest.meta());
    EXPECT_TRUE(std::equal(back->tree_sizes().begin(), back->tree_sizes().end(), forest.tree_sizes().begin(),
                           forest.tree_sizes().end()));
    const std::vector<FlatNode> back_nodes = back->nodes();
    const std::vector<FlatNode> nodes = forest.nodes();
    ASSERT_EQ(back_nodes.size(), nodes.size());
    // memcmp compares raw bytes, so filler nodes and float values must match bit for bit, which ==
    // on floats would not check.
    EXPECT_EQ(std::memcmp(back_nodes.data(), nodes.data(), nodes.size() * sizeof(FlatNode)), 0);
    // Re-encoding the decoded forest reproduces the original bytes.
    EXPECT_EQ(encoded(*back), bytes);
}

TEST(FlatForestWire, StoresOnlyRealNodesAsLittleEndianRecords) {
    auto roots = std::vector<std::unique_ptr<DecisionTreeNode>>{};
    roots.push_back(testing::leaf(0.25));
    roots.push_back(testing::internal(2, 0.5, testing::leaf(1.0),
                                      testing::internal(0, 3.0, testing::leaf(2.0), testing::leaf(4.0))));
    const FlatForest forest = FlatForest::from_forest(testing::forest_of(std::move(roots)), 3).value();
    // The Python side reads the file with msgpack and unpacks each 16-byte record as '<iiIf': two
    // signed child indices, an unsigned feature index and a float, all little-endian.
    const std::string program = R"(
import struct, sys, msgpack
meta, sizes, nodes = msgpack.unpackb(open(sys.argv[1], 'rb').read())
print(meta, sizes, type(nodes).__name__, len(nodes))
print([struct.unpack_from('<iiIf', nodes, 16 * i) for i in range(len(nodes) // 16)])
)";
    // Six records in 96 bytes: the leaf tree's single node and the five-node tree, without the
    // four fillers of the padded form.
    EXPECT_EQ(testing::run_python(program, encoded(forest)),
              "[2, 3, 5, 2] [1, 5] bytes 96\n"
              "[(-1, -1, 0, 0.25), (1, 2, 2, 0.5), (-1, -1, 0, 1.0), (3, 4, 0, 3.0), (-1, -1, 0, 2.0), "
              "(-1, -1, 0, 4.0)]\n");
}

// A stored forest written field by field: meta, sizes and `node_count` leaves (or raw bytes).
std::vector<std::uint8_t> wire_bytes(const std::vector<std::uint32_t>& meta, const std::vector<std::uint32_t>& sizes,
                                     std::size_t node_count, std::size_t extra_bytes = 0) {
    // Writes the three-element array field by field, so tests can make meta, sizes and node count
    // disagree. Each node is one 16-byte leaf record, and extra_bytes zeros can break the record
    // length.
    Encoder e;
    e.begin_array(3);
    meltova::mpk::encode(e, meta);
    meltova::mpk::encode(e, sizes);
    std::vector<std::uint8_t> nodes;
    for (std::size_t i = 0; i < node_count; ++i) {
        const std::uint8_t leaf[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x80, 0x3F};
        nodes.insert(nodes.end(), leaf, leaf + 16);
    }
    nodes.resize(nodes.size() + extra_bytes, 0);
    e.write_bin(nodes);
    e.end_array();
    return {e.bytes().begin(), e.bytes().end()};
}

// Lets a test write any stream, including ones no FlatForest encodes to.
std::vector<std::uint8_t> bytes_of(const std::function<void(Encoder&)>& write) {
    Encoder encoder;
    write(encoder);
    return {encoder.bytes().begin(), encoder.bytes().end()};
}

TEST(FlatForestWire, ReportsEveryReaderErrorForCraftedInput) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // 799 single-node sizes, one short of the 800 trees in meta.
    const std::vector<std::uint32_t> sizes_799(799, 1);
    // 17 bytes is one record plus a spare byte. Sizes {5, 5} need 10 records where only 9 are
    // stored. Sizes {1, 1, 1, 12} add up to the 15 stored records, so the check goes on to tree
    // 3's size against the slot of 11.
    const Case cases[] = {
        {"a 17-byte node payload", wire_bytes({1, 1, 1, 0}, {1}, 1, 1),
         "expected a multiple of 16 bytes (FlatNode size), got 17"},
        {"799 sizes for 800 trees", wire_bytes({800, 1, 1, 0}, sizes_799, 799),
         "expected 800 tree_sizes entries, got 799"},
        {"sizes summing past the stored nodes", wire_bytes({2, 1, 5, 0}, {5, 5}, 9),
         "expected 10 compact nodes, got 9"},
        {"tree 3 larger than the slot", wire_bytes({4, 1, 11, 0}, {1, 1, 1, 12}, 15),
         "tree 3: size 12 exceeds max_tree_size 11"},
        {"no trees", wire_bytes({0, 1, 0, 0}, {}, 0), "n_trees must be > 0"},
        {"no features", wire_bytes({1, 0, 1, 0}, {1}, 1), "n_features must be > 0"},
        {"a slot longer than every tree", wire_bytes({1, 1, 2, 0}, {1}, 1),
         "max_tree_size 2 differs from the largest tree size 1"},
        {"nodes as an array", bytes_of([](Encoder& e) {
             e.begin_array(3);
             meltova::mpk::encode(e, std::vector<std::uint32_t>{1, 1, 1, 0});
             meltova::mpk::encode(e, std::vector<std::uint32_t>{1});
             // The node field is an empty array where raw bytes are required.
             e.begin_array(0);
         }),
         "invalid type: sequence, expected raw bytes encoding a sequence of FlatNodes"},
        {"a short array", bytes_of([](Encoder& e) {
             // Only meta and sizes are written: two elements where three are required.
             e.begin_array(2);
             meltova::mpk::encode(e, std::vector<std::uint32_t>{1, 1, 1, 0});
             meltova::mpk::encode(e, std::vector<std::uint32_t>{1});
         }),
         "invalid length 2, expected struct Wire with 3 elements"},
        {"a short meta", wire_bytes({1, 1, 1}, {1}, 1), "invalid length 3, expected struct ForestMeta with 4 elements"},
        {"a count beyond 32 bits", bytes_of([](Encoder& e) {
             // The stream stops after meta's first count; 2^32 is refused as too large for 32 bits
             // before the missing rest is reached.
             e.begin_array(3);
             e.begin_array(4);
             e.write_uint(4294967296ull);
         }),
         "invalid value: integer `4294967296`, expected u32"},
        {"a number", bytes_of([](Encoder& e) { e.write_uint(7); }), "invalid type: integer `7`, expected struct Wire"},
        {"a binary string", bytes_of([](Encoder& e) {
             // A bare binary string at top level is read as a sequence, and its first element, the
             // byte 1, is met where meta should be.
             e.write_bin(std::vector<std::uint8_t>{1, 2, 3});
         }),
         "invalid type: integer `1`, expected struct ForestMeta"},
        {"meta from three bytes", bytes_of([](Encoder& e) {
             e.begin_array(3);
             // A three-byte binary string in meta's place counts as a three-element sequence.
             e.write_bin(std::vector<std::uint8_t>{1, 1, 1});
         }),
         "invalid length 3, expected struct ForestMeta with 4 elements"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_error<FlatForest>(c.bytes), c.error) << c.name;
}

TEST(FlatForestWire, ReadsTheMapFormAndMetaFromBinBytes) {
    const auto bytes = bytes_of([](Encoder& e) {
        // A four-entry map with keys out of order: "nodes"; an unknown "extra", whose array value
        // is skipped; the integer key 1, naming tree_sizes by position; and "meta" as four bytes,
        // one count per byte.
        e.begin_map(4);
        e.write_str("nodes");
        const std::uint8_t leaf[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x80, 0x3F};
        e.write_bin(leaf);
        e.write_str("extra");
        e.begin_array(1);
        e.write_nil();
        e.write_uint(1);  // `tree_sizes` by position
        meltova::mpk::encode(e, std::vector<std::uint32_t>{1});
        e.write_str("meta");
        const std::uint8_t counts[4] = {1, 2, 1, 0};
        e.write_bin(counts);
        e.end_map();
    });
    const auto forest = meltova::mpk::decode_bytes<FlatForest>(bytes);
    ASSERT_TRUE(forest.ok()) << forest.error().message();
    EXPECT_EQ(forest->meta(), (ForestMeta{1, 2, 1, 0}));
    const std::vector<float> row{0.0F, 0.0F};
    // One tree holding one leaf, so any two-feature row gets that leaf's value.
    EXPECT_EQ(forest->predict_row(row).value(), 1.0);
}

TEST(FlatForestWire, RefusesForestsThatWouldBeWalkedOutOfBounds) {
    // A root whose children point past its tree: the reader refuses it instead of leaving it to a walk.
    Encoder e;
    e.begin_array(3);
    // Meta {1, 1, 1, 1}: a single tree of one node, so no child index inside it can be valid.
    meltova::mpk::encode(e, std::vector<std::uint32_t>{1, 1, 1, 1});
    meltova::mpk::encode(e, std::vector<std::uint32_t>{1});
    const std::uint8_t root[16] = {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    e.write_bin(root);
    e.end_array();
    EXPECT_EQ(decode_error<FlatForest>(e.bytes()),
              "tree 0, node 0: child index 1 is not after the node inside the tree of 1 nodes");
}

TEST(FlatForestWire, IgnoresWhatALeafHoldsBesidesItsValue) {
    // Leaves are told by a negative `left` alone; their other fields may hold anything and are never followed.
    Encoder e;
    e.begin_array(3);
    // 20 trees of 3 nodes over 1 feature, with max_depth 1.
    meltova::mpk::encode(e, std::vector<std::uint32_t>{20, 1, 3, 1});
    meltova::mpk::encode(e, std::vector<std::uint32_t>(20, 3));
    std::vector<std::uint8_t> nodes;
    // Each tree is a root over two copies of the same odd leaf, so both routes, and the mean over
    // all 20 trees, give that leaf's value.
    for (int t = 0; t < 20; ++t) {
        const std::uint8_t root[16] = {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        const std::uint8_t odd_leaf[16] = {0xFE, 0xFF, 0xFF, 0xFF, 0x40, 0, 0,    0,
                                           0xFF, 0xFF, 0xFF, 0x7F, 0,    0, 0x80, 0x3F};
        nodes.insert(nodes.end(), root, root + 16);
        nodes.insert(nodes.end(), odd_leaf, odd_leaf + 16);
        nodes.insert(nodes.end(), odd_leaf, odd_leaf + 16);
    }
    e.write_bin(nodes);
    e.end_array();
    const auto forest = meltova::mpk::decode_bytes<FlatForest>(e.bytes());
    ASSERT_TRUE(forest.ok()) << forest.error().message();
    const std::vector<float> row{0.5F};
    EXPECT_EQ(forest->predict_row(row).value(), 1.0);
    // The batched walk over a one-by-one matrix must agree with predict_row.
    EXPECT_EQ(forest->predict(MatrixView<const float>::row_major(row.data(), 1, 1)).value(), std::vector<double>{1.0});
}

TEST(FlatForestWire, ReadsNodesThatDoNotFitThePackingBitForBit) {
    // Packable trees first, so that the reader has packed nodes to unpack when it meets one that does not fit.
    const std::vector<FlatNode> packable = {{1, 2, 0, 0.5F}, {-1, -1, 0, 1.0F}, {-1, -1, 0, 2.0F}};
    const struct {
        const char* name;
        FlatNode node;
    } cases[] = {
        {"swapped children", {2, 1, 1, 0.25F}},
        {"stray leaf fields", {-4, 9, 1, 3.0F}},
    };
    for (const auto& c : cases) {
        std::vector<FlatNode> nodes;
        std::vector<std::uint32_t> sizes;
        for (int t = 0; t < 700; ++t) {  // more than one read chunk of nodes
            nodes.insert(nodes.end(), packable.begin(), packable.end());
            sizes.push_back(3);
        }
        // A node with a non-negative left is internal and gets two leaves after it, making a tree
        // of 3; otherwise it stands alone as a tree of 1.
        const bool internal = c.node.left >= 0;
        nodes.push_back(c.node);
        if (internal) {
            nodes.push_back({-1, -1, 0, 4.0F});
            nodes.push_back({-1, -1, 0, 8.0F});
        }
        sizes.push_back(internal ? 3 : 1);
        // Meta: the tree count, 2 features, a slot of 3 and max_depth 1.
        const auto forest = FlatForest::from_compact({static_cast<std::uint32_t>(sizes.size()), 2, 3, 1}, sizes, nodes);
        ASSERT_TRUE(forest.ok()) << c.name << ": " << forest.error().message();
        const auto back = meltova::mpk::decode_bytes<FlatForest>(encoded(*forest));
        ASSERT_TRUE(back.ok()) << c.name << ": " << back.error().message();
        // A single node that does not pack keeps the whole read forest unpacked.
        EXPECT_FALSE(back->packed()) << c.name;
        const std::vector<FlatNode> read = back->compact_nodes();
        ASSERT_EQ(read.size(), nodes.size()) << c.name;
        // The stored nodes come back byte for byte, including the leaf's -4 and 9.
        EXPECT_EQ(std::memcmp(read.data(), nodes.data(), nodes.size() * sizeof(FlatNode)), 0) << c.name;
        const std::vector<float> row{0.1F, 0.9F};
        EXPECT_EQ(back->predict_row(row).value(), forest->predict_row(row).value()) << c.name;
    }
}

// A stored forest written from its nodes, as little-endian records.
std::vector<std::uint8_t> stored_bytes(const ForestMeta& meta, const std::vector<std::uint32_t>& sizes,
                                       const std::vector<FlatNode>& nodes) {
    Encoder e;
    e.begin_array(3);
    meltova::mpk::encode(e,
                         std::vector<std::uint32_t>{meta.n_trees, meta.n_features, meta.max_tree_size, meta.max_depth});
    meltova::mpk::encode(e, sizes);
    std::vector<std::uint8_t> bytes(nodes.size() * sizeof(FlatNode));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const std::uint32_t fields[4] = {static_cast<std::uint32_t>(nodes[i].left),
                                         static_cast<std::uint32_t>(nodes[i].right), nodes[i].feature_index,
                                         std::bit_cast<std::uint32_t>(nodes[i].value)};
        for (int f = 0; f < 4; ++f) {
            // Byte b of field f holds bits 8b to 8b + 7, least significant first: left -1 becomes
            // four 0xFF bytes, and feature 2 becomes 02 00 00 00.
            for (int b = 0; b < 4; ++b) bytes[i * 16 + f * 4 + b] = static_cast<std::uint8_t>(fields[f] >> (8 * b));
        }
    }
    e.write_bin(bytes);
    e.end_array();
    return {e.bytes().begin(), e.bytes().end()};
}

// Tree 0 has five nodes, tree 1 is a stump on feature 1; every node fits the packing.
const ForestMeta kTwoTrees{2, 3, 5, 2};
const std::vector<std::uint32_t> kTwoTreeSizes{5, 3};
const std::vector<FlatNode> kTwoTreeNodes{{1, 2, 2, 0.5F},   {-1, -1, 0, 1.0F}, {3, 4, 0, 3.0F},    {-1, -1, 0, 2.0F},
                                          {-1, -1, 0, 4.0F}, {1, 2, 1, 0.0F},   {-1, -1, 0, -1.0F}, {-1, -1, 0, 1.0F}};

// Each replacement still fits the packing, as the test asserts, so the reader takes its packed
// path; its message must equal the one from_compact gives for the same nodes.
TEST(FlatForestWire, RefusesPackedTreesWithTheTextsOfTheUnpackedCheck) {
    struct Case {
        const char* name;
        std::size_t node;
        FlatNode replacement;
        std::uint32_t max_depth;
        const char* message;
    };
    // Node 2 with left 1 points back. Node 5, tree 1's root, has right 3 beyond its 3-node tree.
    // Feature 3 is not below 3. The five-node tree has depth 2 against a max_depth of 1.
    const Case cases[] = {
        {"a child pointing back",
         2,
         {1, 2, 0, 3.0F},
         2,
         "tree 0, node 2: child index 1 is not after the node inside the tree of 5 nodes"},
        {"a right child beyond the tree",
         5,
         {2, 3, 1, 0.0F},
         2,
         "tree 1, node 0: child index 3 is not after the node inside the tree of 3 nodes"},
        {"a feature beyond n_features",
         2,
         {3, 4, 3, 3.0F},
         2,
         "tree 0, node 2: feature index 3 is not below n_features 3"},
        {"a tree deeper than max_depth", 2, {3, 4, 0, 3.0F}, 1, "tree 0: depth 2 exceeds max_depth 1"},
    };
    for (const Case& c : cases) {
        std::vector<FlatNode> nodes = kTwoTreeNodes;
        nodes[c.node] = c.replacement;
        ForestMeta meta = kTwoTrees;
        meta.max_depth = c.max_depth;
        ASSERT_TRUE(PackedForest::pack(nodes[c.node])) << c.name;
        EXPECT_EQ(decode_error<FlatForest>(stored_bytes(meta, kTwoTreeSizes, nodes)), c.message) << c.name;
        const auto unpacked = FlatForest::from_compact(meta, kTwoTreeSizes, nodes);
        ASSERT_FALSE(unpacked.ok()) << c.name;
        EXPECT_EQ(unpacked.error().message(), c.message) << c.name;
    }
}

TEST(FlatForestWire, TellsWhetherEveryLeafIsFinite) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
        float leaf;
        bool finite;
    } cases[] = {{-1.0F, true}, {kInf, false}, {-kInf, false}, {std::numeric_limits<float>::quiet_NaN(), false}};
    for (const auto& c : cases) {
        std::vector<FlatNode> nodes = kTwoTreeNodes;
        // Node 6 is the stump's left leaf. Infinite and NaN leaves are still read and packed, but
        // leaves_finite reports false, as it does for from_compact.
        nodes[6].value = c.leaf;
        const auto read = meltova::mpk::decode_bytes<FlatForest>(stored_bytes(kTwoTrees, kTwoTreeSizes, nodes));
        ASSERT_TRUE(read.ok()) << c.leaf << ": " << read.error().message();
        EXPECT_TRUE(read->packed());
        EXPECT_EQ(read->leaves_finite(), c.finite) << c.leaf;
        EXPECT_EQ(FlatForest::from_compact(kTwoTrees, kTwoTreeSizes, nodes)->leaves_finite(), c.finite) << c.leaf;
    }
}

TEST(FlatForestWire, ReadsLeafBoundsThatStopBoundedWalksAsTheFlattenedForestDoes) {
    const FlatForest forest = testing::random_flat_forest(64, 6, 9, 8, 17);
    const auto read = meltova::mpk::decode_bytes<FlatForest>(encoded(forest));
    ASSERT_TRUE(read.ok()) << read.error().message();
    ASSERT_TRUE(read->packed());
    constexpr std::size_t kRows = 200;
    std::vector<float> x(kRows * 6);
    ChaChaRng rng = ChaChaRng::from_seed(5);
    for (float& v : x) v = static_cast<float>(rng.uniform_index(100)) / 100.0F;
    const auto rows = MatrixView<const float>::row_major(x.data(), kRows, 6);
    // One scratch buffer, sized by the flattened forest, serves both walks.
    std::vector<float> scratch(forest.bounded_scratch_size());
    // One cut on each side of the mean.
    for (const MeanCut cut : {MeanCut{0.3, MeanCut::Side::Above}, MeanCut{0.7, MeanCut::Side::Below}}) {
        std::vector<double> expected(kRows);
        std::vector<double> got(kRows);
        const auto walked = forest.predict_bounded_into(rows, expected, cut, scratch);
        const auto read_walked = read->predict_bounded_into(rows, got, cut, scratch);
        ASSERT_TRUE(walked.ok() && read_walked.ok());
        // Both forests must report the same walked count, below full, so the bound really stopped
        // walks early, and they must give identical predictions.
        EXPECT_EQ(read_walked->walked, walked->walked);
        EXPECT_LT(walked->walked, walked->full);
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
}  // namespace grovekit
