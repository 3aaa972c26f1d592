// `ml pack` through the built program: exit statuses, the streams and the file written.
#include <string>

#include <gtest/gtest.h>

#include "call/ml/combined_model.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "tests/pack/forest_files.hpp"
#include "tests/program/run_program.hpp"

namespace meltova::testing {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Forests {
    test_support::TempDir dir;
    std::string inputs;  // the three paths, for the command line

    // Writes the three forests as cpg, denovo, others and lists them in that order in `inputs`.
    // The failure test relies on this: a bad second file is reported as the de-novo model.
    Forests() {
        pack_test::write_forest(dir.file("cpg.mpk.lz4"), pack_test::cpg_forest());
        pack_test::write_forest(dir.file("denovo.mpk.lz4"), pack_test::denovo_forest());
        pack_test::write_forest(dir.file("others.mpk.lz4"), pack_test::others_forest());
        // Each path is wrapped in single quotes so that the shell keeps a temporary path
        // containing spaces as one argument.
        inputs = "'" + dir.file("cpg.mpk.lz4").string() + "' '" + dir.file("denovo.mpk.lz4").string() + "' '" +
                 dir.file("others.mpk.lz4").string() + "'";
    }
    ProgramRun pack(const std::string& options) const {
        // Running from inside the temporary directory puts relative outputs, and the default
        // models/ directory, there. NO_COLOR=1 keeps colour codes out of the log text the tests
        // search, and the shell expands $MELTOVA from the environment.
        return run_shell("cd '" + dir.path().string() + "' && NO_COLOR=1 $MELTOVA ml pack " + inputs + " " + options);
    }
};

// With no -o, the combined model lands at models/meltova_combined.rf.mpk.lz4 under the working
// directory, and standard output stays empty.
TEST(PackProgram, WritesTheCombinedModelAndLogsTheEnd) {
    Forests forests;
    const ProgramRun run = forests.pack("--ml-features simple --cpg-platt-a -1.5 --others-platt-b 2e-3");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(contains(run.err, " INFO meltova: Packing finished duration=")) << run.err;
    // Loading the written file back checks that it parses and carries the options given, not just
    // that it exists.
    auto model = call::ml::load_combined_model(forests.dir.file("models/meltova_combined.rf.mpk.lz4").string(), {});
    ASSERT_TRUE(model.ok()) << model.error().one_line();
    EXPECT_EQ(model->feature_set, ml::MlFeatureSet::Simple);
    // For cpg only -a was given, so b keeps its default 0.0. For others only b was given, so a
    // keeps its default 1.0, as the verbose test's log also shows.
    EXPECT_EQ(model->cpg_platt, (ml::PlattScaling{-1.5, 0.0}));
    EXPECT_EQ(model->others_platt, (ml::PlattScaling{1.0, 2e-3}));
}

TEST(PackProgram, WritesToStandardOutputTheSameBytesAsToAFile) {
    Forests forests;
    const ProgramRun to_file = forests.pack("-o out.mpk.lz4");
    // "-o -" selects standard output. Both runs share the same inputs, so equal bytes show that
    // the output name does not enter the written model.
    const ProgramRun to_stdout = forests.pack("-o -");
    EXPECT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
    const auto bytes = test_support::read_bytes(forests.dir.file("out.mpk.lz4"));
    // Guards against a pass where both outputs are empty.
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), to_stdout.out);
}

TEST(PackProgram, LogsItsOptionsWithVerbose) {
    Forests forests;
    // -v turns on the log line of the parsed parameters. "nan" is accepted as a Platt value and
    // printed back as NaN, and each option left out shows its default.
    const ProgramRun run = forests.pack("-v -o x.mpk.lz4 --denovo-platt-b nan");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "Running pack command params=PackModelParams { cpg: \"")) << run.err;
    EXPECT_TRUE(contains(run.err,
                         "output: \"x.mpk.lz4\", ml_features: Standard, cpg_platt_a: 1.0, cpg_platt_b: 0.0, "
                         "denovo_platt_a: 1.0, denovo_platt_b: NaN, others_platt_a: 1.0, others_platt_b: 0.0 }"))
        << run.err;
}

TEST(PackProgram, EndsWithStatusOneAndTheReportWhenAnInputFails) {
    Forests forests;
    // Replacing the second input with text that is not a compressed forest makes its load fail.
    // The report lists the error and then its causes, numbered from 0.
    test_support::write_file(forests.dir.file("denovo.mpk.lz4"), "plain text");
    const ProgramRun run = forests.pack("-o out.mpk.lz4");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err,
                         "Error: \n   0: Failed to load de-novo CpG model\n   1: Failed to deserialize "
                         "RandomForest from \""))
        << run.err;
    // A failed input stops the run before any output file is created, so no partial model is left
    // and the success log line is absent.
    EXPECT_FALSE(contains(run.err, "Packing finished")) << run.err;
    EXPECT_FALSE(std::filesystem::exists(forests.dir.file("out.mpk.lz4")));
}

// Under a file size limit of 2 KiB the frame header and the report fit, the model does not: a model of less than
// one 64 KiB block fails when the frame is finished, a larger one when its first block is written.
TEST(PackProgram, ReportsAModelThatCannotBeWrittenWhole) {
    struct Case {
        int depth;
        const char* step;
    };
    // Each depth gets a fresh directory, because the cpg forest is overwritten per case.
    for (const Case& c : {Case{8, "Failed to finalize LZ4 compression"}, Case{11, "Failed to serialize model"}}) {
        Forests forests;
        pack_test::write_forest(forests.dir.file("cpg.mpk.lz4"), pack_test::bushy_forest(4, c.depth));
        // ulimit -f caps the file size for the shell and the program it starts. trap '' XFSZ
        // ignores SIGXFSZ, and ignored signals stay ignored across exec, so an oversized write
        // returns an error the program can report instead of being killed.
        const ProgramRun run = run_shell("cd '" + forests.dir.path().string() +
                                         "' && ulimit -f 4 && trap '' XFSZ && NO_COLOR=1 $MELTOVA ml pack " +
                                         forests.inputs + " -o big.mpk.lz4");
        EXPECT_EQ(run.status, 1);
        // The report names the output file first and ends with the operating system's error text,
        // tracing the failure from the command down to the write.
        EXPECT_TRUE(contains(run.err, std::string("Error: \n   0: Failed to serialize model to big.mpk.lz4\n   1: ") +
                                          c.step + "\n   2: File too large (os error 27)\n"))
            << run.err;
    }
}

// Status 2 marks arguments refused while parsing, as opposed to status 1 for failures during the
// run.
TEST(PackProgram, RefusesBadArgumentsWithStatusTwo) {
    Forests forests;
    // An unknown feature set, a non-numeric Platt value and an empty one are each refused.
    for (const char* options : {"--ml-features fancy", "--cpg-platt-a one", "--others-platt-b ''"}) {
        const ProgramRun run = forests.pack(options);
        EXPECT_EQ(run.status, 2) << options << ": " << run.err;
    }
    // Too few inputs, a missing input file and a directory given as an input are refused the same
    // way. These runs omit NO_COLOR because only the status and the absence of output are checked.
    for (const char* inputs :
         {"cpg.mpk.lz4 denovo.mpk.lz4", "cpg.mpk.lz4 denovo.mpk.lz4 missing.mpk.lz4", "cpg.mpk.lz4 denovo.mpk.lz4 ."}) {
        const ProgramRun run =
            run_shell("cd '" + forests.dir.path().string() + "' && $MELTOVA ml pack " + std::string(inputs));
        EXPECT_EQ(run.status, 2) << inputs << ": " << run.err;
        // The models directory of the default output is never created, so each refusal comes
        // before any writing.
        EXPECT_FALSE(std::filesystem::exists(forests.dir.file("models"))) << inputs;
    }
}

}  // namespace
}  // namespace meltova::testing
