/*
 * Tests the msgpack codec for random forests in three ways: it round-trips trained forests, checks
 * encoded bytes against Python's msgpack reader, and checks which hand-built inputs decode and
 * with what error message. Inputs are built by running an Encoder through a callback (bytes_of),
 * or by appending raw bytes where the encoder will not write the nesting needed. The tests assume
 * a positional layout: a forest is [parameters, trees], forest parameters are [tree parameters,
 * n_estimators, seed, n_jobs], a tree is [tree parameters, node], and a node is [left, right,
 * feature index, threshold, label]. Maps with field names are accepted as well.
 */
#include "grovekit/forest_codec.hpp"

#include <filesystem>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "codec_support.hpp"
#include "grovekit/flat_forest.hpp"
#include "meltova-types/codec/lz4_frame_source.hpp"
#include "meltova-types/codec/lz4_frame_writer.hpp"
#include "tree_builders.hpp"

namespace grovekit {
namespace {

using meltova::mpk::Encoder;
using testing::decode_error;
using testing::describe;
using testing::encoded;

// Builds 30 rows of 3 features in row-major order and fits a forest on them; the round-trip and
// file tests compare against the forest it returns.
RandomForest small_trained_forest(std::optional<std::int32_t> n_jobs = std::nullopt) {
    std::vector<double> x(90);
    std::vector<double> y(30);
    // Row r fills x[r*3..r*3+2] with r%7, r/10 and (r*13)%11. For r = 4 that gives 4, 0.4 and 8
    // with label 0. Every third row (r = 0, 3, …, 27) is labelled 1, giving 10 positives.
    for (std::size_t r = 0; r < 30; ++r) {
        x[r * 3] = static_cast<double>(r % 7);
        x[r * 3 + 1] = static_cast<double>(r) * 0.1;
        x[r * 3 + 2] = static_cast<double>((r * 13) % 11);
        y[r] = r % 3 == 0 ? 1.0 : 0.0;
    }
    RandomForest forest{testing::parameters(MaxFeatures{MaxFeatures::Fraction{0.5}}, 4, 77, n_jobs), {}};
    // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns
    // a value; a failed fit is reported but the forest is still returned.
    EXPECT_TRUE(forest.fit(MatrixView<const double>::row_major(x.data(), 30, 3), y).ok());
    return forest;
}

// Runs the callback on a fresh Encoder and copies out its bytes, so each case builds its input
// independently of the others.
std::vector<std::uint8_t> bytes_of(const std::function<void(Encoder&)>& write) {
    Encoder encoder;
    write(encoder);
    return {encoder.bytes().begin(), encoder.bytes().end()};
}

// A five-element positional tree-parameter array. Position 1 holds max_features, which the Python
// check reads as params[0][1]. The final 9 is what the map test reads back as random_state.
void write_tree_parameters(Encoder& e) {
    e.begin_array(5);
    e.write_nil();
    e.write_str("Sqrt");
    e.write_uint(2);
    e.write_uint(1);
    e.write_uint(9);
    e.end_array();
}

// n_jobs 3 must survive the round trip, and re-encoding the decoded forest must give exactly the
// same bytes.
TEST(ForestCodec, RoundTripsATrainedForest) {
    const RandomForest forest = small_trained_forest(3);
    const auto bytes = encoded(forest);
    const auto decoded = meltova::mpk::decode_bytes<RandomForest>(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    EXPECT_EQ(describe(*decoded), describe(forest));
    EXPECT_EQ(decoded->random_forest_parameters.n_jobs, std::optional<std::int32_t>(3));
    EXPECT_EQ(encoded(*decoded), bytes);
}

TEST(ForestCodec, WritesWhatAnIndependentReaderSees) {
    // One hand-built tree splits on feature 2 at 0.5, with a left leaf labelled 1.0 and a right
    // leaf labelled 0.25. Python's msgpack checks it, so the expected layout does not rest on this
    // codec's own reader.
    RandomForest forest = testing::forest_of({});
    forest.random_forest_parameters.decision_tree_parameters.max_features.kind = MaxFeatures::Value{2};
    forest.random_forest_parameters.n_estimators = 1;
    // 2^64 − 1, the top of the unsigned 64-bit range, checks that the seed reaches Python
    // unchanged; n_jobs -1 checks a negative signed value.
    forest.random_forest_parameters.seed = 18446744073709551615ull;
    forest.random_forest_parameters.n_jobs = -1;
    DecisionTree tree;
    tree.decision_tree_parameters = forest.random_forest_parameters.decision_tree_parameters;
    tree.node = std::move(*testing::internal(2, 0.5, testing::leaf(1.0), testing::leaf(0.25)));
    forest.trees.push_back(std::move(tree));
    const std::string program = R"(
import sys, msgpack
forest = msgpack.unpackb(open(sys.argv[1], 'rb').read())
params, trees = forest
print(params[0][1], params[1], params[2], params[3])
print(trees[0][1])
)";
    // The node prints its children first, then feature index, threshold and the absent label as
    // None; each leaf has nil in all four non-label slots.
    EXPECT_EQ(testing::run_python(program, encoded(forest)),
              "{'Value': 2} 1 18446744073709551615 -1\n"
              "[[None, None, None, None, 1.0], [None, None, None, None, 0.25], 2, 0.5, None]\n");
}

TEST(ForestCodec, ReadsMapsWithUnknownKeysAndMissingOptionalFields) {
    // The top-level map carries an unknown "comment" key that must be skipped. The tree is written
    // as a map that mixes an integer key (position 1) with a named key.
    const auto bytes = bytes_of([](Encoder& e) {
        e.begin_map(3);
        e.write_str("comment");
        e.write_str("ignored");
        e.write_str("trees");
        e.begin_array(1);
        e.begin_map(2);
        e.write_uint(1);  // `node` by position
        // The node map gives only a label, so both children must decode as absent.
        e.begin_map(1);
        e.write_str("label");
        e.write_f64(0.5);
        e.write_str("decision_tree_parameters");
        write_tree_parameters(e);
        e.end_map();
        e.end_array();
        e.write_str("random_forest_parameters");
        // Neither this map nor its nested tree-parameter map names n_jobs or max_depth, so both
        // must come back empty. A missing seed, by contrast, is refused in the parameter cases
        // below.
        e.begin_map(3);
        e.write_str("decision_tree_parameters");
        e.begin_map(4);
        e.write_str("max_features");
        e.begin_map(1);
        e.write_str("Fraction");
        e.write_f64(0.5);
        e.write_str("min_samples_split");
        e.write_uint(2);
        e.write_str("min_samples_leaf");
        e.write_uint(1);
        e.write_str("random_state");
        e.write_uint(0);
        e.write_str("n_estimators");
        e.write_uint(10);
        e.write_str("seed");
        e.write_uint(4);
        e.end_map();
        e.end_map();
    });
    const auto forest = meltova::mpk::decode_bytes<RandomForest>(bytes);
    ASSERT_TRUE(forest.ok()) << forest.error().message();
    const auto& parameters = forest->random_forest_parameters;
    EXPECT_FALSE(parameters.n_jobs.has_value());
    EXPECT_FALSE(parameters.decision_tree_parameters.max_depth.has_value());
    ASSERT_TRUE(std::holds_alternative<MaxFeatures::Fraction>(parameters.decision_tree_parameters.max_features.kind));
    EXPECT_EQ(std::get<MaxFeatures::Fraction>(parameters.decision_tree_parameters.max_features.kind).fraction, 0.5);
    ASSERT_EQ(forest->trees.size(), 1u);
    EXPECT_EQ(forest->trees[0].node.label, std::optional<double>(0.5));
    EXPECT_FALSE(forest->trees[0].node.left_child);
    EXPECT_EQ(forest->trees[0].decision_tree_parameters.random_state, 9u);
}

struct FieldCase {
    const char* name;
    std::function<void(Encoder&)> write;
    std::string error;  // "" when it decodes
};

// Writes the forest parameters as a map. with_seed false drops the seed key and shrinks the
// declared size to 3 so the map stays well-formed; the callback writes the n_jobs value.
void write_forest_parameters_map(Encoder& e, bool with_seed, std::function<void(Encoder&)> n_jobs) {
    e.begin_map(with_seed ? 4 : 3);
    e.write_str("decision_tree_parameters");
    write_tree_parameters(e);
    e.write_str("n_estimators");
    e.write_uint(1);
    if (with_seed) {
        e.write_str("seed");
        e.write_uint(1);
    }
    e.write_str("n_jobs");
    n_jobs(e);
    e.end_map();
}

TEST(ForestCodec, AcceptsAndRefusesForestParametersAsSpecified) {
    // Each case writes one value, and an empty error means the value must decode. 2147483648 is
    // 2^31, one past the i32 maximum, so n_jobs must refuse it even though it is written as
    // unsigned.
    const FieldCase cases[] = {
        {"n_jobs -1", [](Encoder& e) { write_forest_parameters_map(e, true, [](Encoder& v) { v.write_int(-1); }); },
         ""},
        {"n_jobs beyond 32 bits",
         [](Encoder& e) { write_forest_parameters_map(e, true, [](Encoder& v) { v.write_uint(2147483648u); }); },
         "invalid value: integer `2147483648`, expected i32"},
        {"seed missing", [](Encoder& e) { write_forest_parameters_map(e, false, [](Encoder& v) { v.write_nil(); }); },
         "missing field `seed`"},
        {"a repeated key",
         [](Encoder& e) {
             // The second "seed" is refused as a duplicate before any absent fields are reported,
             // so the map needs no other keys.
             e.begin_map(2);
             e.write_str("seed");
             e.write_uint(1);
             e.write_str("seed");
             e.write_uint(1);
         },
         "duplicate field `seed`"},
        {"a number", [](Encoder& e) { e.write_uint(5); },
         "invalid type: integer `5`, expected struct RandomForestParameters"},
        {"a short array",
         [](Encoder& e) {
             // The array form is positional and must hold exactly four elements, so two elements
             // are refused by length.
             e.begin_array(2);
             write_tree_parameters(e);
             e.write_uint(1);
         },
         "invalid length 2, expected struct RandomForestParameters with 4 elements"},
    };
    for (const FieldCase& c : cases) {
        // The case name is streamed into each failure so that a mismatch identifies its input.
        EXPECT_EQ(decode_error<RandomForestParameters>(bytes_of(c.write)), c.error) << c.name;
    }
}

TEST(ForestCodec, ReadsMaxFeaturesInItsAcceptedForms) {
    const auto read = [](const std::function<void(Encoder&)>& write) {
        return meltova::mpk::decode_bytes<MaxFeatures>(bytes_of(write));
    };
    const auto fraction = read([](Encoder& e) {
        e.begin_map(1);
        e.write_str("Fraction");
        e.write_f64(0.5);
    });
    ASSERT_TRUE(fraction.ok()) << fraction.error().message();
    EXPECT_EQ(std::get<MaxFeatures::Fraction>(fraction->kind).fraction, 0.5);
    const auto value = read([](Encoder& e) {
        e.begin_map(1);
        e.write_str("Value");
        e.write_uint(2);
    });
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(std::get<MaxFeatures::Value>(value->kind).count, 2u);
    // Sqrt is accepted in three forms: a bare name, a one-key map with a nil payload, and the
    // integer 3. The integer is its position in the variant list None, Fraction, Value, Sqrt,
    // Callable, the order the unknown-variant message shows.
    for (const auto& write : std::vector<std::function<void(Encoder&)>>{[](Encoder& e) { e.write_str("Sqrt"); },
                                                                        [](Encoder& e) { e.write_uint(3); },
                                                                        [](Encoder& e) {
                                                                            e.begin_map(1);
                                                                            e.write_str("Sqrt");
                                                                            e.write_nil();
                                                                        }}) {
        const auto sqrt = read(write);
        ASSERT_TRUE(sqrt.ok()) << sqrt.error().message();
        EXPECT_TRUE(std::holds_alternative<MaxFeatures::Sqrt>(sqrt->kind));
    }
    const auto none = read([](Encoder& e) { e.write_str("None"); });
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(std::holds_alternative<MaxFeatures::None>(none->kind));

    // Fraction and Value carry payloads, so their bare names are refused. Callable is refused in
    // both forms, and nil and arrays are not variant forms at all.
    const FieldCase refused[] = {
        {"Fraction without payload", [](Encoder& e) { e.write_str("Fraction"); },
         "invalid type: unit variant, expected newtype variant"},
        {"Value without payload", [](Encoder& e) { e.write_str("Value"); },
         "invalid type: unit variant, expected newtype variant"},
        {"a negative Value",
         [](Encoder& e) {
             e.begin_map(1);
             e.write_str("Value");
             e.write_int(-1);
         },
         "invalid value: integer `-1`, expected u64"},
        {"Callable by name", [](Encoder& e) { e.write_str("Callable"); },
         "MaxFeatures::Callable cannot be deserialized"},
        {"Callable as a map",
         [](Encoder& e) {
             e.begin_map(1);
             e.write_str("Callable");
             e.write_nil();
         },
         "MaxFeatures::Callable cannot be deserialized"},
        {"an unknown name", [](Encoder& e) { e.write_str("Half"); },
         "unknown variant `Half`, expected one of `None`, `Fraction`, `Value`, `Sqrt`, `Callable`"},
        {"nil", [](Encoder& e) { e.write_nil(); }, "invalid type: unit value, expected enum MaxFeaturesRepr"},
        {"a list", [](Encoder& e) { e.begin_array(0); }, "invalid type: sequence, expected enum MaxFeaturesRepr"},
    };
    for (const FieldCase& c : refused) EXPECT_EQ(decode_error<MaxFeatures>(bytes_of(c.write)), c.error) << c.name;

    // Callable is left out because it cannot be decoded. Only the variant index is compared, so
    // the payloads 0.25 and 7 are not checked here.
    for (const MaxFeatures& m : {MaxFeatures{MaxFeatures::None{}}, MaxFeatures{MaxFeatures::Fraction{0.25}},
                                 MaxFeatures{MaxFeatures::Value{7}}, MaxFeatures{MaxFeatures::Sqrt{}}}) {
        const auto back = meltova::mpk::decode_bytes<MaxFeatures>(encoded(m));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back->kind.index(), m.kind.index());
    }
}

TEST(ForestCodec, ReadsNodesOfAnyShapeButRefusesWrongTypesAndLengths) {
    const FieldCase cases[] = {
        {"five nils",
         [](Encoder& e) {
             // Five nils form a valid node: no children, no feature, no threshold and no label.
             e.begin_array(5);
             for (int i = 0; i < 5; ++i) e.write_nil();
         },
         ""},
        {"a number", [](Encoder& e) { e.write_uint(5); },
         "invalid type: integer `5`, expected struct DecisionTreeNode"},
        {"a child that is a string",
         [](Encoder& e) {
             // Only the first child is written; decoding stops at the string, so the other four
             // elements are never needed.
             e.begin_array(5);
             e.write_str("x");
         },
         "invalid type: string \"x\", expected struct DecisionTreeNode"},
        {"four elements",
         [](Encoder& e) {
             e.begin_array(4);
             for (int i = 0; i < 4; ++i) e.write_nil();
         },
         "invalid length 4, expected struct DecisionTreeNode with 5 elements"},
        {"six elements",
         [](Encoder& e) {
             // An array that is too long gets a different message from one that is too short.
             e.begin_array(6);
             for (int i = 0; i < 6; ++i) e.write_nil();
         },
         "array had incorrect length, expected 5"},
        {"a binary string",
         [](Encoder& e) {
             // A binary string is read as a sequence of its bytes: the first byte, 5, fails as a
             // child node, and an empty binary string fails on its length of 0.
             e.write_bin(std::vector<std::uint8_t>{5, 0});
         },
         "invalid type: integer `5`, expected struct DecisionTreeNode"},
        {"an empty binary string", [](Encoder& e) { e.write_bin(std::vector<std::uint8_t>{}); },
         "invalid length 0, expected struct DecisionTreeNode with 5 elements"},
        {"a label that is no number",
         [](Encoder& e) {
             e.begin_array(5);
             // The four nils pass, and the fifth element, the label, must be a number.
             for (int i = 0; i < 4; ++i) e.write_nil();
             e.write_bool(true);
         },
         "invalid type: boolean `true`, expected f64"},
    };
    for (const FieldCase& c : cases) {
        EXPECT_EQ(decode_error<DecisionTreeNode>(bytes_of(c.write)), c.error) << c.name;
    }
    // A forest with n_estimators 0 and an empty tree array decodes to no trees.
    const auto empty = meltova::mpk::decode_bytes<RandomForest>(bytes_of([](Encoder& e) {
        e.begin_array(2);
        e.begin_array(4);
        write_tree_parameters(e);
        e.write_uint(0);
        e.write_uint(0);
        e.write_nil();
        e.begin_array(0);
    }));
    ASSERT_TRUE(empty.ok()) << empty.error().message();
    EXPECT_TRUE(empty->trees.empty());
}

// A forest of one tree whose left spine is `depth` levels deep, written by hand: the encoder refuses such nesting.
std::vector<std::uint8_t> deep_forest_bytes(std::size_t depth) {
    Encoder encoder;
    // The forest parameters are n_estimators 1, seed 0 and no n_jobs. They are followed by a
    // one-element tree array whose single tree has its parameters written and its node still open.
    encoder.begin_array(2);
    encoder.begin_array(4);
    write_tree_parameters(encoder);
    encoder.write_uint(1);
    encoder.write_uint(0);
    encoder.write_nil();
    encoder.end_array();
    encoder.begin_array(1);
    encoder.begin_array(2);
    write_tree_parameters(encoder);
    // The bytes are copied out while the tree is still open, so the node appended by hand
    // completes it.
    std::vector<std::uint8_t> bytes(encoder.bytes().begin(), encoder.bytes().end());
    const std::vector<std::uint8_t> leaf{0x95, 0xc0, 0xc0, 0xc0, 0xc0, 0x00};  // label 0
    // Each internal node's opening byte is written first, depth times, so every left child begins
    // directly inside its parent; the innermost leaf then ends the spine.
    for (std::size_t level = 0; level < depth; ++level) bytes.push_back(0x95);
    bytes.insert(bytes.end(), leaf.begin(), leaf.end());
    // Each internal node ends with: right leaf, feature 0, threshold 0, no label.
    for (std::size_t level = 0; level < depth; ++level) {
        // Closing runs from the deepest internal node outwards, each adding its right leaf and
        // remaining fields. For depth 1 the output is: opening, leaf, leaf, 0, 0, nil.
        bytes.insert(bytes.end(), leaf.begin(), leaf.end());
        bytes.insert(bytes.end(), {0x00, 0x00, 0xc0});
    }
    return bytes;
}

TEST(ForestCodec, ReadsTreesUpToTheNestingLimitAndRefusesDeeperOnes) {
    // 1000 levels decode with node_depth 1000, while 1100 levels are refused, so the reader's
    // nesting limit lies between the two.
    const auto shallow = meltova::mpk::decode_bytes<RandomForest>(deep_forest_bytes(1000));
    ASSERT_TRUE(shallow.ok()) << shallow.error().message();
    EXPECT_EQ(node_depth(shallow->trees[0].node).value(), 1000u);
    EXPECT_EQ(decode_error<RandomForest>(deep_forest_bytes(1100)), "depth limit exceeded");
}

TEST(ForestCodec, RefusesToWriteTreesBeyondTheNestingLimitWithoutRecursing) {
    auto root = testing::leaf(0.0);
    DecisionTreeNode* spine = root.get();
    // Grows a 20000-level left spine in a loop: each step turns the current leaf into an internal
    // node with two leaf children and moves down to the left one.
    for (int level = 0; level < 20000; ++level) {
        spine->label.reset();
        spine->feature_index = 0;
        spine->feature_value = 1.0;
        spine->right_child = testing::leaf(1.0);
        spine->left_child = testing::leaf(0.0);
        spine = spine->left_child.get();
    }
    Encoder encoder;
    // Encoding must fail with the same depth message the reader gives, rather than writing the
    // tree.
    const auto status = meltova::mpk::encode_value(encoder, *root);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), "depth limit exceeded");
}

TEST(ForestCodec, WritesSingleForestFilesThatLz4AndAnIndependentReaderOpen) {
    const RandomForest forest = small_trained_forest();
    std::string path = (std::filesystem::temp_directory_path() / "grovekit-forest-XXXXXX").string();
    // mkstemp replaces the XXXXXX suffix in place and creates a unique file. Its descriptor is
    // closed because the sink reopens the file by path.
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    close(fd);
    {
        // The scope ends before reading so the writer and sink are destroyed first; finish must
        // succeed for the frame to be complete.
        auto sink = meltova::mpk::FileSink::create(path);
        ASSERT_TRUE(sink.ok());
        auto writer =
            meltova::mpk::Lz4FrameWriter::create(std::move(*sink), meltova::mpk::Lz4FrameSettings::model_file());
        ASSERT_TRUE(writer.ok());
        Encoder encoder;
        ASSERT_TRUE(meltova::mpk::encode_value(encoder, forest).ok());
        ASSERT_TRUE((*writer)->write(encoder.bytes()).ok());
        ASSERT_TRUE((*writer)->finish().ok());
    }
    auto file = meltova::mpk::FileSource::open(path);
    ASSERT_TRUE(file.ok());
    auto frame = meltova::mpk::Lz4FrameSource::create(std::move(*file));
    ASSERT_TRUE(frame.ok());
    // Decodes straight from the LZ4 frame stream rather than from a byte buffer.
    const auto back = meltova::mpk::decode_value<RandomForest>(**frame);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(describe(*back), describe(forest));

    // Decompresses independently with the lz4 command-line tool and reads the result with Python
    // msgpack. It prints the tree count and the first parameter's max_features, expected as 4
    // trees and Fraction 0.5.
    const std::string command =
        std::string("lz4 -dc ") + path +
        " | /usr/bin/python3 -c 'import sys, msgpack; f = msgpack.unpackb(sys.stdin.buffer.read());"
        " print(len(f[1]), f[0][0][1])'";
    std::string output;
    // If popen fails, the output stays empty and the final check fails.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
        pclose(pipe);
    }
    // The file is removed before the check so it does not linger when the output differs.
    std::remove(path.c_str());
    EXPECT_EQ(output, "4 {'Fraction': 0.5}\n");
}

}  // namespace
}  // namespace grovekit
