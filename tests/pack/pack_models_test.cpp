/*
 * Checks pack_models, which loads three single-forest files, flattens each to the width its
 * feature set gives, and writes them with three Platt pairs and the feature set as one combined
 * model. The Inputs fixture writes the CpG, de-novo and others forests into a temporary directory
 * and points the output there too. The output is checked by reading it back with
 * load_combined_model, by comparing bytes with save_combined_model, and through the lz4 and Python
 * msgpack clients. The failure tests compare error chains, outermost first, and check that no
 * output is left when an input fails.
 */
#include "pack/pack_models.hpp"

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call/ml/combined_model.hpp"
#include "grovekit/flat_forest.hpp"
#include "metrics/ml/features/simple_features.hpp"
#include "metrics/ml/features/standard_features.hpp"
#include "pack/load_random_forest.hpp"
#include "support/command.hpp"
#include "support/device.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "tests/pack/forest_files.hpp"

namespace meltova::pack {
namespace {

using pack_test::encoded;
using pack_test::frame;
using pack_test::write_forest;
using test_support::TempDir;

// Three single-forest files in a temporary directory, and parameters that pack them into `combined.mpk.lz4`.
struct Inputs {
    // Declared before params and so built first; the files last as long as the Inputs object.
    TempDir dir;
    PackModelParams params;

    // Only paths are set here, so ml_features and the Platt values keep the defaults of
    // PackModelParams.
    Inputs() {
        params.cpg = dir.file("cpg.mpk.lz4").string();
        params.denovo = dir.file("denovo.mpk.lz4").string();
        params.others = dir.file("others.mpk.lz4").string();
        params.output = dir.file("combined.mpk.lz4").string();
        write_forest(params.cpg, pack_test::cpg_forest());
        write_forest(params.denovo, pack_test::denovo_forest());
        write_forest(params.others, pack_test::others_forest());
    }
};

// An empty vector for success lets one equality check show the whole chain when a call fails.
std::vector<std::string> chain(const Status& status) {
    return status.ok() ? std::vector<std::string>{} : status.error().chain();
}

// The expected forest is flattened directly with the same n, then metadata, tree sizes and nodes
// are compared.
void expect_same_forest(const grovekit::FlatForest& packed, const grovekit::RandomForest& forest, std::size_t n) {
    auto expected = grovekit::FlatForest::from_forest(forest, n);
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(packed.meta(), expected->meta());
    EXPECT_TRUE(std::ranges::equal(packed.tree_sizes(), expected->tree_sizes()));
    EXPECT_TRUE(std::ranges::equal(packed.nodes(), expected->nodes()));
}

TEST(PackModels, WritesAModelThatTheCombinedModelLoaderReadsBack) {
    struct Case {
        ml::MlFeatureSet set;
        ml::FeatureCounts counts;
    };
    // Each feature set gives its own per-model counts, so the expected flattening uses the widths
    // that pack_models has to pick.
    for (const Case& c : {Case{ml::MlFeatureSet::Standard, ml::StandardFeatures().feature_num()},
                          Case{ml::MlFeatureSet::Simple, ml::SimpleFeatures().feature_num()}}) {
        Inputs inputs;
        inputs.params.ml_features = c.set;
        inputs.params.cpg_platt_a = -12.5;
        inputs.params.cpg_platt_b = 9.25;
        inputs.params.denovo_platt_a = -10.0;
        inputs.params.denovo_platt_b = 7.75;
        inputs.params.others_platt_a = 0.5;
        inputs.params.others_platt_b = -3.0;
        ASSERT_EQ(chain(pack_models(inputs.params)), std::vector<std::string>{});

        auto model = call::ml::load_combined_model(inputs.params.output, {});
        ASSERT_TRUE(model.ok()) << model.error().one_line();
        EXPECT_EQ(model->feature_set, c.set);
        EXPECT_EQ(model->cpg_platt, (ml::PlattScaling{-12.5, 9.25}));
        EXPECT_EQ(model->denovo_platt, (ml::PlattScaling{-10.0, 7.75}));
        EXPECT_EQ(model->others_platt, (ml::PlattScaling{0.5, -3.0}));
        expect_same_forest(model->cpg, pack_test::cpg_forest(), c.counts.cpg);
        expect_same_forest(model->denovo, pack_test::denovo_forest(), c.counts.denovo);
        expect_same_forest(model->others, pack_test::others_forest(), c.counts.others);
    }
}

// Infinity and NaN are stored unchanged; NaN is tested with isnan because it never compares equal
// to itself.
TEST(PackModels, StoresNonFinitePlattValuesUnchanged) {
    Inputs inputs;
    inputs.params.cpg_platt_a = std::numeric_limits<double>::infinity();
    inputs.params.others_platt_b = std::numeric_limits<double>::quiet_NaN();
    ASSERT_TRUE(pack_models(inputs.params).ok());
    auto model = call::ml::load_combined_model(inputs.params.output, {});
    ASSERT_TRUE(model.ok()) << model.error().one_line();
    EXPECT_TRUE(std::isinf(model->cpg_platt.a));
    EXPECT_TRUE(std::isnan(model->others_platt.b));
}

TEST(PackModels, MatchesTheModelFileWriterByteForByte) {
    Inputs inputs;
    ASSERT_TRUE(pack_models(inputs.params).ok());
    const ml::FeatureCounts counts = ml::StandardFeatures().feature_num();
    // The direct model holds only the three flattened forests, and its bytes must match a pack run
    // with the fixture's default parameters.
    ml::MeltovaFlatModel model;
    model.cpg = *grovekit::FlatForest::from_forest(pack_test::cpg_forest(), counts.cpg);
    model.denovo = *grovekit::FlatForest::from_forest(pack_test::denovo_forest(), counts.denovo);
    model.others = *grovekit::FlatForest::from_forest(pack_test::others_forest(), counts.others);
    const std::string direct = inputs.dir.file("direct.mpk.lz4").string();
    ASSERT_TRUE(call::ml::save_combined_model(model, direct).ok());
    const auto bytes = test_support::read_bytes(inputs.params.output);
    EXPECT_EQ(bytes, test_support::read_bytes(direct));
    // The file must also start with a fixed six-byte header.
    ASSERT_GE(bytes.size(), 6U);
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 6)),
              (std::vector<std::uint8_t>{0x04, 0x22, 0x4D, 0x18, 0x54, 0x40}));
}

// The lz4 and Python msgpack clients see an array of seven: three forests, three Platt pairs, the feature set.
TEST(PackModels, IsReadableWithTheLz4AndMsgpackClients) {
    Inputs inputs;
    // Only some Platt values are set, so the printed pairs show the defaults 1.0 and 0.0 next to
    // them.
    inputs.params.ml_features = ml::MlFeatureSet::Simple;
    inputs.params.cpg_platt_a = -2.5;
    inputs.params.denovo_platt_b = 0.125;
    ASSERT_TRUE(pack_models(inputs.params).ok());
    const std::string program =
        "import sys, msgpack\n"
        "m = msgpack.unpackb(sys.stdin.buffer.read(), raw=False, strict_map_key=False)\n"
        "print(len(m), m[3], m[4], m[5], m[6])\n";
    const auto run =
        test_support::run_command("lz4 -dc '" + inputs.params.output + "' | /usr/bin/python3 -c '" + program + "'");
    EXPECT_EQ(run.status, 0);
    // Indices 3 to 5 hold the CpG, de-novo and others Platt pairs as [a, b], and index 6 holds the
    // feature set's name.
    EXPECT_EQ(run.output, "7 [-2.5, 0.0] [1.0, 0.125] [1.0, 0.0] Simple\n");
}

TEST(PackModels, CreatesTheMissingDirectoriesOfTheOutput) {
    Inputs inputs;
    // Three missing directory levels lie between the temporary directory and the file.
    inputs.params.output = inputs.dir.file("a/b/c/combined.mpk.lz4").string();
    ASSERT_TRUE(pack_models(inputs.params).ok());
    EXPECT_TRUE(call::ml::load_combined_model(inputs.params.output, {}).ok());
}

TEST(PackModels, ReportsEachFailureUnderItsContext) {
    TempDir scratch;
    // The combined file lives in scratch, so it outlives the Inputs below, whose directory goes
    // away when its block ends.
    const std::string combined = scratch.file("combined.mpk.lz4").string();
    {
        Inputs source;
        source.params.output = combined;
        ASSERT_TRUE(pack_models(source.params).ok());
    }
    const std::string not_lz4 = scratch.file("text.mpk.lz4").string();
    test_support::write_file(not_lz4, "not a frame");
    const std::string empty_forest = scratch.file("empty.mpk.lz4").string();
    // A forest with no trees, to be refused before packing.
    write_forest(empty_forest, grovekit::testing::forest_of({}));
    const std::string wide = scratch.file("wide.mpk.lz4").string();
    {
        std::vector<std::unique_ptr<grovekit::DecisionTreeNode>> roots;
        // Feature index 1000 lies beyond the feature count of the model it is loaded for.
        roots.push_back(pack_test::internal(1000, 0.5, pack_test::leaf(0.0), pack_test::leaf(1.0)));
        write_forest(wide, grovekit::testing::forest_of(std::move(roots)));
    }
    const std::string blocker = scratch.file("blocker").string();
    // A plain file where the output needs a directory, so the directories below it cannot be
    // created.
    test_support::write_file(blocker, "a file, not a directory");

    struct Case {
        const char* name;
        // Pointer to the one field this case overwrites.
        std::string PackModelParams::*field;
        std::string value;
        std::vector<std::string> expected;  // the chain, outermost first; the last entry is a prefix of the cause
    };
    // Wraps a path in double quotes, as the error messages print it.
    const auto q = [](const std::string& path) { return "\"" + path + "\""; };
    const std::vector<Case> cases = {
        {"missing CpG file",
         &PackModelParams::cpg,
         scratch.file("gone").string(),
         {"Failed to load CpG model", "Model file does not exist"}},
        {"dash is a file name",
         &PackModelParams::denovo,
         "-",
         {"Failed to load de-novo CpG model", "Model file does not exist"}},
        {"unreadable others file",
         &PackModelParams::others,
         scratch.path().string(),
         {"Failed to load others model", "Failed to read model file", "Is a directory"}},
        {"combined model as input",
         &PackModelParams::denovo,
         combined,
         {"Failed to load de-novo CpG model",
          "Expected a single RandomForest model, but " + q(combined) + " appears to be a combined Meltova model"}},
        {"not an LZ4 frame",
         &PackModelParams::others,
         not_lz4,
         {"Failed to load others model", "Failed to deserialize RandomForest from " + q(not_lz4),
          "Failed to deserialize RandomForest model", ""}},
        {"forest without trees", &PackModelParams::cpg, empty_forest, {"Forest must have at least one tree"}},
        {"feature beyond the feature set",
         &PackModelParams::others,
         wide,
         {"tree 0, node 0: feature index 1000 is not below n_features"}},
        {"output under a file",
         &PackModelParams::output,
         blocker + "/sub/combined.mpk.lz4",
         {"Failed to serialize model to " + blocker + "/sub/combined.mpk.lz4",
          "Failed to create output file for model serialization", "Not a directory"}},
    };
    // A fresh Inputs per case means each case differs from a working setup in one field only.
    for (const Case& c : cases) {
        Inputs inputs;
        inputs.params.*c.field = c.value;
        const std::vector<std::string> got = chain(pack_models(inputs.params));
        ASSERT_GE(got.size(), c.expected.size()) << c.name;
        // All entries but the last must match exactly; the last only has to start the matching
        // entry, and the empty one in the LZ4 case matches any cause.
        for (std::size_t i = 0; i + 1 < c.expected.size(); ++i) EXPECT_EQ(got[i], c.expected[i]) << c.name;
        EXPECT_EQ(got[c.expected.size() - 1].rfind(c.expected.back(), 0), 0U)
            << c.name << ": " << got[c.expected.size() - 1];
        // A failed input must leave no output file; the output cases are skipped because their
        // path is the subject.
        if (c.field != &PackModelParams::output) {
            EXPECT_FALSE(std::filesystem::exists(inputs.params.output)) << c.name;
        }
    }
}

TEST(PackModels, ReportsAnOutputThatCannotTakeTheHeader) {
    // Writes to this device fail, so packing fails while writing the header; the test is skipped
    // when the device cannot be opened.
    const test_support::Device full(test_support::DeviceKind::Full);
    SKIP_WITHOUT_DEVICE(full);
    Inputs inputs;
    inputs.params.output = full.path();
    const std::vector<std::string> got = chain(pack_models(inputs.params));
    // The third entry holds the system's cause and is not compared.
    ASSERT_GE(got.size(), 3U);
    EXPECT_EQ(got[0], "Failed to serialize model to " + full.path());
    EXPECT_EQ(got[1], "Failed to create LZ4 encoder");
}

TEST(PackModels, ReportsTheFirstInputThatFails) {
    Inputs inputs;
    inputs.params.denovo = inputs.dir.file("gone-denovo").string();
    inputs.params.others = inputs.dir.file("gone-others").string();
    // de-novo and others are both missing, yet only de-novo is reported, so loading stops at the
    // first input that fails.
    EXPECT_EQ(chain(pack_models(inputs.params)),
              (std::vector<std::string>{"Failed to load de-novo CpG model", "Model file does not exist"}));
}

}  // namespace
}  // namespace meltova::pack
