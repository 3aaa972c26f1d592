/*
 * Checks that load_random_forest reads one RandomForest from a file of MessagePack inside LZ4
 * frames, and that it refuses what it cannot decode. Most files are built from hand-written bytes
 * so that odd or broken records can be tried: forest_around wraps a chosen root node, leaf_node
 * and deep_node make nodes, and load_error writes the bytes to a temporary file and returns either
 * an empty string for a successful load or the one-line error. The tests cover both record forms,
 * a file from the Python msgpack and lz4 clients, decoding failures, files of several frames, and
 * a node without a label.
 */
#include "pack/load_random_forest.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grovekit/flat_forest.hpp"
#include "support/command.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "tests/pack/forest_files.hpp"

namespace meltova::pack {
namespace {

using pack_test::encoded;
using pack_test::frame;
using test_support::TempDir;

// Joins the parts in the order given, so encoded values and literal bytes can be spliced into one
// record.
std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A forest of one tree around the given root node bytes, in array form.
std::vector<std::uint8_t> forest_around(const std::vector<std::uint8_t>& node,
                                        std::vector<std::uint8_t> tree_parameters = {}) {
    // Only the root node changes between callers; the forest parameters always come from
    // cpg_forest.
    const grovekit::RandomForest shape = pack_test::cpg_forest();
    // An empty argument means the shape's own tree parameters; the Callable case passes bad ones
    // here instead.
    if (tree_parameters.empty()) tree_parameters = encoded(shape.random_forest_parameters.decision_tree_parameters);
    // The pieces go in a fixed order: forest parameters, then the single tree's parameters, then
    // the root node.
    return concat({{0x92}, encoded(shape.random_forest_parameters), {0x91, 0x92}, tree_parameters, node});
}

// A leaf node in array form: four nils and the label.
std::vector<std::uint8_t> leaf_node(double label) {
    // The encoder's default form is used, and the label takes the fifth and last slot, after the
    // four nils.
    mpk::Encoder encoder;
    encoder.begin_array(5);
    for (int i = 0; i < 4; ++i) encoder.write_nil();
    encoder.write_f64(label);
    encoder.end_array();
    return {encoder.bytes().begin(), encoder.bytes().end()};
}

// A chain of `depth` internal nodes, each with its left child nested; the innermost has two leaves.
std::vector<std::uint8_t> deep_node(std::size_t depth) {
    // Each level's opening byte comes first, so all `depth` of them come before the innermost left
    // leaf.
    std::vector<std::uint8_t> bytes(depth, 0x95);
    const std::vector<std::uint8_t> leaf = leaf_node(0.5);
    bytes.insert(bytes.end(), leaf.begin(), leaf.end());
    // Every level closes with the same tail, its right leaf and fixed bytes, so one `rest` serves
    // all levels.
    const std::vector<std::uint8_t> rest = concat({leaf, {0x00, 0xcb, 0x3f, 0xe0, 0, 0, 0, 0, 0, 0, 0xc0}});
    // The tails close the levels from the innermost outward; with depth 2 the result is two
    // opening bytes, the leaf, then `rest` twice.
    for (std::size_t i = 0; i < depth; ++i) bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// A fresh TempDir on each call keeps the cases apart; an empty result is how callers check for
// success.
std::string load_error(const std::vector<std::uint8_t>& file_bytes) {
    TempDir dir;
    const std::string path = dir.file("forest.mpk.lz4").string();
    test_support::write_file(path, file_bytes);
    auto forest = load_random_forest(path);
    return forest.ok() ? std::string() : forest.error().one_line();
}

// Two bytes are appended to the encoded forest inside the frame, so the loader has to stop after
// the forest and not require the content to end there.
TEST(LoadRandomForest, ReadsBothRecordFormsAndIgnoresBytesAfterTheForest) {
    const grovekit::RandomForest expected = pack_test::denovo_forest();
    for (const auto form : {mpk::Encoder::StructForm::Array, mpk::Encoder::StructForm::Map}) {
        TempDir dir;
        const std::string path = dir.file("forest.mpk.lz4").string();
        test_support::write_file(path, frame(concat({encoded(expected, form), {0xc0, 0x01}})));
        auto forest = load_random_forest(path);
        ASSERT_TRUE(forest.ok()) << forest.error().one_line();
        EXPECT_EQ(forest->trees.size(), 1U);
        // The first tree is compared through its description.
        EXPECT_EQ(grovekit::testing::describe(forest->trees[0].node),
                  grovekit::testing::describe(expected.trees[0].node));
    }
}

// Written by the Python msgpack client as maps with extra keys and compressed by the lz4 client.
TEST(LoadRandomForest, ReadsAFileFromOtherClientsWithExtraFields) {
    // The test needs /usr/bin/python3 with msgpack and the lz4 tool; the program sits inside
    // double quotes in the shell line, so it uses only single quotes.
    TempDir dir;
    const std::string path = dir.file("forest.mpk.lz4").string();
    const std::string program =
        "import msgpack, sys\n"
        "tp = {'max_depth': None, 'max_features': {'Value': 3}, 'min_samples_split': 2, 'min_samples_leaf': 1,\n"
        "      'random_state': 0, 'criterion': 'mse'}\n"
        "leaf = lambda v: {'label': v}\n"
        "node = {'feature_index': 2, 'feature_value': 0.5, 'left_child': leaf(0.0), 'right_child': leaf(1.0)}\n"
        "f = {'random_forest_parameters': {'decision_tree_parameters': tp, 'n_estimators': 1, 'seed': 7},\n"
        "     'trees': [{'decision_tree_parameters': tp, 'node': node}], 'comment': 'extra'}\n"
        "sys.stdout.buffer.write(msgpack.packb(f))\n";
    const auto run = test_support::run_command("/usr/bin/python3 -c \"" + program + "\" | lz4 -q -c > '" + path + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    auto forest = load_random_forest(path);
    ASSERT_TRUE(forest.ok()) << forest.error().one_line();
    EXPECT_EQ(forest->random_forest_parameters.seed, 7U);
    // The Python record has no n_jobs key, so the field stays empty.
    EXPECT_FALSE(forest->random_forest_parameters.n_jobs.has_value());
    ASSERT_EQ(forest->trees.size(), 1U);
    EXPECT_EQ(forest->trees[0].node.feature_index, 2U);
    // Flattening with 3 features succeeds because the node's feature index 2 is below 3.
    EXPECT_TRUE(grovekit::FlatForest::from_forest(*forest, 3).ok());
}

TEST(LoadRandomForest, RefusesRecordsThatDoNotDecode) {
    // A five-slot array whose second slot is the string "Callable", used below as the tree
    // parameters.
    mpk::Encoder callable;
    callable.begin_array(5);
    callable.write_nil();
    callable.write_str("Callable");
    callable.write_uint(2);
    callable.write_uint(1);
    callable.write_uint(0);
    callable.end_array();

    // A map holding only random_forest_parameters, so the error must name the missing trees.
    mpk::Encoder no_trees(mpk::Encoder::StructForm::Map);
    no_trees.begin_map(1);
    no_trees.write_str("random_forest_parameters");
    EXPECT_TRUE(mpk::encode_value(no_trees, pack_test::cpg_forest().random_forest_parameters).ok());
    no_trees.end_map();

    struct Case {
        const char* name;
        std::vector<std::uint8_t> content;
        std::string cause;  // a part of the decoding error
    };
    // An empty cause is found at position 0 of any string, so those cases check only the shared
    // parts of the message.
    const std::vector<Case> cases = {
        {"Callable", forest_around(leaf_node(1.0), {callable.bytes().begin(), callable.bytes().end()}),
         "MaxFeatures::Callable cannot be deserialized"},
        {"missing trees", {no_trees.bytes().begin(), no_trees.bytes().end()}, "trees"},
        {"too deep", forest_around(deep_node(1100)), ""},
        {"empty frame", {}, ""},
    };
    for (const Case& c : cases) {
        // Every case is wrapped in one valid frame, so each failure comes from decoding and not
        // from the LZ4 layer.
        const std::string error = load_error(frame(c.content));
        EXPECT_TRUE(error.starts_with("Failed to deserialize RandomForest from \"")) << c.name << ": " << error;
        EXPECT_NE(error.find(": Failed to deserialize RandomForest model: "), std::string::npos)
            << c.name << ": " << error;
        EXPECT_NE(error.find(c.cause), std::string::npos) << c.name << ": " << error;
    }
    // A chain of 1000 levels still loads, while 1100 is refused as too deep.
    EXPECT_EQ(load_error(frame(forest_around(deep_node(1000)))), "");
}

// The content of every frame in turn, as the lz4 tool reads a file of several frames; bytes after the last frame
// that are not a frame, and a frame cut after the forest, are refused.
TEST(LoadRandomForest, ReadsTheForestAcrossFramesAndRefusesWhatIsNotAWholeFrameAfterIt) {
    const std::vector<std::uint8_t> forest = encoded(pack_test::denovo_forest());
    const std::span<const std::uint8_t> bytes(forest);
    // The forest is split at its midpoint into two frames, and it loads as one stream.
    EXPECT_EQ(load_error(concat({frame(bytes.first(forest.size() / 2)), frame(bytes.subspan(forest.size() / 2))})), "");

    const std::vector<std::uint8_t> whole = frame(forest);
    const std::string prefix = "Failed to deserialize RandomForest from \"";
    // Five bytes that are not a frame follow one whole frame; the error gives their offset, which
    // equals whole.size().
    const std::string garbage = load_error(concat({whole, {'x', 'y', 'z', 'z', 'y'}}));
    EXPECT_TRUE(garbage.starts_with(prefix)) << garbage;
    EXPECT_NE(garbage.find(": Bytes after the last LZ4 frame of \""), std::string::npos) << garbage;
    EXPECT_TRUE(
        garbage.ends_with("forest.mpk.lz4\" are not a frame (from byte " + std::to_string(whole.size()) + " on)"))
        << garbage;
    // Dropping the last two bytes of the frame is refused even though the data may already hold
    // the whole forest.
    const std::string cut = load_error(std::vector<std::uint8_t>(whole.begin(), whole.end() - 2));
    EXPECT_TRUE(cut.starts_with(prefix)) << cut;
    EXPECT_TRUE(cut.ends_with(": LZ4 frame is truncated: the data ends before the frame's end mark")) << cut;
}

// A map-form node with only a nil feature_index loads; the missing label is reported only when the
// forest is flattened, here with 4 features.
TEST(LoadRandomForest, ReadsAMissingLabelAsNothing) {
    mpk::Encoder node(mpk::Encoder::StructForm::Map);
    node.begin_map(1);
    node.write_str("feature_index");
    node.write_nil();
    node.end_map();
    TempDir dir;
    const std::string path = dir.file("forest.mpk.lz4").string();
    test_support::write_file(path, frame(forest_around({node.bytes().begin(), node.bytes().end()})));
    auto forest = load_random_forest(path);
    ASSERT_TRUE(forest.ok()) << forest.error().one_line();
    auto flat = grovekit::FlatForest::from_forest(*forest, 4);
    ASSERT_FALSE(flat.ok());
    EXPECT_EQ(flat.error().message(), "leaf node (feature_index is None) must have a label");
}

}  // namespace
}  // namespace meltova::pack
