/*
 * Tests how a model's output path is resolved, checked and written. model_output_path turns an -o
 * value into a file path, and prepare_output_directory makes the folders above it and reports each
 * one it made. check_model_output refuses outputs that are inputs or that no folder can hold, and
 * save_combined_model writes a model over an existing file. Each test works in its own TempDir,
 * and entries counts what is left there to show that a failed or refused call added nothing.
 */
#include "train/model_output.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call/ml/combined_model.hpp"
#include "grovekit/flat_forest.hpp"
#include "grovekit/forest.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace meltova::train {
namespace {

// Counts only the direct entries of dir, not those in subfolders.
std::size_t entries(const std::filesystem::path& dir) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++count;
    return count;
}

TEST(ModelOutput, NamesTheDefaultFileInsideADirectory) {
    test_support::TempDir dir;
    std::filesystem::create_directory(dir.file("models"));
    const std::string existing = dir.file("models").string();
    struct Case {
        std::string output;
        std::string path;
    };
    // Plain file names and "-" pass through unchanged. A trailing slash, or the path of a folder
    // that exists (here the models folder made above, given without a slash), gets
    // meltova_combined.rf.mpk.lz4 appended. "./models" is expected to get it too without a slash.
    for (const Case& c :
         {Case{"-", "-"}, Case{"model.mpk.lz4", "model.mpk.lz4"}, Case{"out/model.mpk.lz4", "out/model.mpk.lz4"},
          Case{"./models/", "./models/meltova_combined.rf.mpk.lz4"},
          Case{"./models", "./models/meltova_combined.rf.mpk.lz4"}, Case{"new/", "new/meltova_combined.rf.mpk.lz4"},
          Case{existing, existing + "/meltova_combined.rf.mpk.lz4"}}) {
        EXPECT_EQ(model_output_path(c.output), c.path) << c.output;
    }
}

TEST(ModelOutput, CreatesTheMissingDirectoriesAboveTheFile) {
    test_support::TempDir dir;
    // The result lists each folder it made, outermost first: a, then a/b, since neither existed.
    const auto made = prepare_output_directory("a/b/", dir.file("a/b/model.mpk.lz4").string());
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(*made, (std::vector<std::string>{dir.file("a").string(), dir.file("a/b").string()}));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b")));
    // plain is a regular file, so plain/sub cannot be made. The chain then has three texts; only
    // the first two are fixed.
    test_support::write_file(dir.file("plain"), "x");
    const std::string output = dir.file("plain/sub/").string();
    const auto blocked = prepare_output_directory(output, output + "model.mpk.lz4");
    ASSERT_FALSE(blocked.ok());
    const std::vector<std::string> chain = blocked.error().chain();
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0], "Failed to create output directory: " + output);
    EXPECT_EQ(chain[1], "Failed to create output parent directory");
}

TEST(ModelOutput, RefusesAnInputOrAnUnwritableFolderWithoutCreatingAnything) {
    test_support::TempDir dir;
    const std::string bam = dir.file("aln.bam").string();
    test_support::write_file(bam, "bam");
    test_support::write_file(bam + ".bai", "index");
    // Each output is written first, so all three exist when checked: the BAM itself, its index,
    // and aln.bai, which is refused too.
    for (const std::string& output : {bam, bam + ".bai", dir.file("aln.bai").string()}) {
        test_support::write_file(output, "index");
        const Status refused = check_model_output(output, output, {bam});
        ASSERT_FALSE(refused.ok()) << output;
        EXPECT_EQ(refused.error().message(), "Input and output are the same file `" + output + "`");
    }
    const std::string fresh = dir.file("new/models/m.mpk.lz4").string();
    EXPECT_TRUE(check_model_output(fresh, fresh, {bam}).ok());
    // A folder that cannot be made under a file, with the texts of a failed directory creation.
    const std::string under_file = dir.file("aln.bam/sub/m.mpk.lz4").string();
    const Status blocked = check_model_output(under_file, under_file, {bam});
    ASSERT_FALSE(blocked.ok());
    const std::vector<std::string> chain = blocked.error().chain();
    ASSERT_GE(chain.size(), 3u);
    EXPECT_EQ(chain[0], "Failed to create output directory: " + under_file);
    EXPECT_EQ(chain[1], "Failed to create output parent directory");
    // Three entries are left: aln.bam, aln.bam.bai and aln.bai. The checks made neither the
    // folders of the accepted path nor any folder under aln.bam.
    EXPECT_EQ(entries(dir.path()), 3u);
}

// A model of three one-tree forests over one feature.
ml::MeltovaFlatModel tiny_model() {
    // Four one-feature rows split between 1 and 2, fitted by a single tree. The same flat forest
    // serves all three kinds, and cpg_platt gets values a round trip can compare.
    const std::vector<double> x = {0.0, 1.0, 2.0, 3.0};
    const std::vector<double> y = {0.0, 0.0, 1.0, 1.0};
    grovekit::RandomForest forest;
    forest.random_forest_parameters.n_estimators = 1;
    forest.random_forest_parameters.decision_tree_parameters.min_samples_split = 2;
    forest.random_forest_parameters.decision_tree_parameters.min_samples_leaf = 1;
    // EXPECT_TRUE records a failed fit without leaving the helper.
    EXPECT_TRUE(forest.fit(grovekit::MatrixView<const double>::row_major(x.data(), 4, 1), y).ok());
    ml::MeltovaFlatModel model;
    model.cpg = grovekit::FlatForest::from_forest(forest, 1).value();
    model.denovo = model.cpg;
    model.others = model.cpg;
    model.cpg_platt = {-5.0, 2.5};
    return model;
}

TEST(ModelOutput, ReplacesAnExistingFileWithTheWholeModelAndLeavesNoTemporaryFile) {
    test_support::TempDir dir;
    const std::string path = dir.file("model.mpk.lz4").string();
    test_support::write_file(path, "previous model");
    // Saving over an existing file must replace it. Loading it back and finding the set
    // calibration shows that the whole model was written.
    ASSERT_TRUE(call::ml::save_combined_model(tiny_model(), path).ok());
    Result<ml::MeltovaFlatModel> written = call::ml::load_combined_model(path, {});
    ASSERT_TRUE(written.ok()) << written.error().one_line();
    EXPECT_EQ(written->cpg_platt, (ml::PlattScaling{-5.0, 2.5}));
    // One entry: the model, with no temporary file beside it.
    EXPECT_EQ(entries(dir.path()), 1u);

    // Saving does not make the missing folder, so the call fails and the TempDir still holds only
    // the model.
    const Status failed = call::ml::save_combined_model(tiny_model(), dir.file("missing/model.mpk.lz4").string());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "Failed to create output file for model serialization");
    EXPECT_EQ(entries(dir.path()), 1u);
}

}  // namespace
}  // namespace meltova::train
