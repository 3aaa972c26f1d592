// `meltova ml train` as users run it, on a small simulated TAPS sample with its truth, and the collection of its
// examples over different segmentations of the same sample.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metrics/ml/features/standard_features.hpp"
#include "sequence/reader_params.hpp"
#include "sequence/readers.hpp"
#include "support/command.hpp"
#include "support/files.hpp"
#include "support/simulated_sample.hpp"
#include "support/temp_dir.hpp"
#include "train/collect_examples.hpp"
#include "train/truth_set.hpp"

namespace meltova::train {
namespace {

using test_support::read_bytes;
using test_support::run_command;
using test_support::StandardError;

// Path of the built meltova program, defined for the compiler as MELTOVA_BINARY.
const std::string kProgram = MELTOVA_BINARY;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A sample of two 12 kb contigs with twenty times the usual SNV rate, so that every model has true variants.
class TrainProgram : public ::testing::Test {
  protected:
    // Simulates the sample once for the whole suite into a shared TempDir that every test reads;
    // each test writes only to its own out_. A failed simulation stops the set-up and prints its
    // output.
    static void SetUpTestSuite() {
        data_ = new test_support::TempDir();
        const auto simulated = test_support::simulate_sample(
            data_->path(), "--genome-size 24000 --contigs 2 --snv-rate 0.02 --seed 5 --threads 2");
        ASSERT_EQ(simulated.status, 0) << simulated.output;
    }
    // Frees the shared TempDir after the suite's last test and resets the pointer.
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }

  public:
    // Public so that collect_all, outside the fixture, can find the sample.
    static std::string data_path() { return data_->path().string(); }

  protected:
    static std::string dir() { return data_->path().string(); }
    // Paths in the test's own folder, where train runs, so relative outputs land there too.
    std::string out(const std::string& name) const { return (out_.path() / name).string(); }

    // Runs `ml train` on the sample in the output directory; standard error is captured with standard output.
    test_support::CommandResult train(const std::string& options, const std::string& truth = "",
                                      const std::string& prefix = "") const {
        // An empty truth means the sample's own truth.vcf.gz.
        const std::string truth_path = truth.empty() ? dir() + "/truth.vcf.gz" : truth;
        // The shell first changes into out_, so a relative -o is written there. prefix comes
        // before CI=1 and NO_COLOR=1, so it can be more variable assignments for the program or
        // shell commands ending in &&. Every run uses four trees.
        return run_command("cd '" + out_.path().string() + "' && " + prefix + " CI=1 NO_COLOR=1 " + kProgram +
                               " ml train -r '" + dir() + "/ref.fa' '" + dir() + "/truth.bam' '" + truth_path +
                               "' --n-trees 4 " + options,
                           StandardError::Capture);
    }

    static test_support::TempDir* data_;
    // A fresh output folder for each test.
    test_support::TempDir out_;
};

test_support::TempDir* TrainProgram::data_ = nullptr;

TEST_F(TrainProgram, WritesACalibratedModelThatIsTheSameForAnyThreadCount) {
    // One thread, writing into models/, which gets the default file name inside it.
    const auto one = train("-@ 1 -o models/");
    ASSERT_EQ(one.status, 0) << one.output;
    EXPECT_TRUE(contains(one.output, "Saved model path=models/meltova_combined.rf.mpk.lz4")) << one.output;
    EXPECT_TRUE(contains(one.output, "Training finished")) << one.output;
    // The count of the training line is that of every collected example of the model, before subsampling.
    const std::size_t collected = one.output.find("Collected training examples cpg=");
    ASSERT_NE(collected, std::string::npos) << one.output;
    // The prefix "Collected training examples cpg=" is 32 characters long, so the count starts at
    // collected + 32 and runs to the next space. For "cpg=1234 others=..." the result is "1234".
    const std::string cpg = one.output.substr(collected + 32, one.output.find(' ', collected + 32) - collected - 32);
    EXPECT_TRUE(contains(one.output, "Training cpg model with " + cpg + " examples")) << one.output;
    const auto three = train("-@ 3 -o three.mpk.lz4");
    ASSERT_EQ(three.status, 0) << three.output;
    const auto bytes = read_bytes(out("models/meltova_combined.rf.mpk.lz4"));
    // Three threads must give the very same bytes as one.
    EXPECT_EQ(read_bytes(out("three.mpk.lz4")), bytes);
    // The most threads the command takes, which the threading library's pools hold.
    const auto most = train("-o most.mpk.lz4", "", "MELTOVA_THREADS=4096");
    ASSERT_EQ(most.status, 0) << most.output;
    EXPECT_EQ(read_bytes(out("most.mpk.lz4")), bytes);

    // The file as outside tools read it: the frame header, its checksums, and seven values ending in the set name
    // with a falling calibration for each forest.
    ASSERT_GE(bytes.size(), 6u);
    // The first six bytes must equal this fixed sequence exactly.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 6),
              (std::vector<std::uint8_t>{0x04, 0x22, 0x4D, 0x18, 0x54, 0x40}));
    // lz4 -t checks the file, then the decompressed data is unpacked with msgpack. The script
    // prints the count of top-level values, the seventh value, and whether the first element of
    // each of the fourth to sixth values is negative.
    const auto checked =
        run_command("lz4 -t '" + out("three.mpk.lz4") + "' && lz4 -dc '" + out("three.mpk.lz4") +
                        "' | /usr/bin/python3 -c 'import sys, msgpack; m = msgpack.unpackb(sys.stdin.buffer.read(), "
                        "strict_map_key=False); print(len(m), m[6], all(p[0] < 0 for p in m[3:6]))'",
                    StandardError::Capture);
    EXPECT_EQ(checked.status, 0) << checked.output;
    // The expected output is seven values, the set name Standard, and a negative first element for
    // all three forests.
    EXPECT_TRUE(contains(checked.output, "7 Standard True")) << checked.output;

    // The written model must also load into `call` and give a successful run.
    const auto called = run_command(kProgram + " call '" + dir() + "/truth.bam' -r '" + dir() + "/ref.fa' --model '" +
                                        out("three.mpk.lz4") + "' -o '" + out("calls.vcf") + "'",
                                    StandardError::Capture);
    EXPECT_EQ(called.status, 0) << called.output;
}

TEST_F(TrainProgram, KeepsTheExistingModelWhenARunFails) {
    // Each failing run must leave this previous file at the output path as it was.
    test_support::write_file(out("model.mpk.lz4"), "previous model");
    struct Case {
        std::string options;
        std::string prefix;
        std::string message;
    };
    // The first run has no positive examples to train on. In the second, ulimit -f allows only a
    // tiny file, and XFSZ is ignored so that the oversized write fails with an error instead of
    // ending the program.
    for (const Case& c : {Case{"--n-positive 0", "", "No positive examples available for training"},
                          Case{"", "ulimit -f 1 && trap '' XFSZ &&", "Failed to serialize model to model.mpk.lz4"}}) {
        const auto run = train("-@ 2 -o model.mpk.lz4 " + c.options, "", c.prefix);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(contains(run.output, c.message)) << run.output;
        // The sample has true variants: the note names the option, not a truth without them.
        if (c.options == "--n-positive 0") {
            EXPECT_TRUE(contains(run.output, "Note: --n-positive is 0, so none of"));
        }
        // Same length as "previous model": the old file was neither replaced nor cut short.
        EXPECT_EQ(read_bytes(out("model.mpk.lz4")).size(), std::string("previous model").size()) << c.options;
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(out_.path())) ++entries;
        // Only the old model remains, so no temporary or partial file is left behind.
        EXPECT_EQ(entries, 1u) << c.options;
    }
}

TEST_F(TrainProgram, TakesASitesOnlyTruthAndOneFeaturePerSplitForZero) {
    // bcftools view -G drops the genotype columns, giving a sites-only truth, which is then
    // indexed.
    const auto made = run_command("bcftools view -G -Oz -o '" + out("sites.vcf.gz") + "' '" + dir() +
                                      "/truth.vcf.gz' && bcftools index '" + out("sites.vcf.gz") + "'",
                                  StandardError::Capture);
    ASSERT_EQ(made.status, 0) << made.output;
    for (const char* options :
         {"-o full.mpk.lz4", "-o one.mpk.lz4 --max-features 1", "-o zero.mpk.lz4 --max-features 0"}) {
        const auto run = train(std::string("-@ 2 ") + options);
        ASSERT_EQ(run.status, 0) << options << "\n" << run.output;
    }
    const auto sites = train("-@ 2 -o sites.mpk.lz4", out("sites.vcf.gz"));
    ASSERT_EQ(sites.status, 0) << sites.output;
    // A sites-only truth must train the very same model as the full truth.
    EXPECT_EQ(read_bytes(out("sites.mpk.lz4")), read_bytes(out("full.mpk.lz4")));
    // --max-features 0 must give the same model as 1, and 1 must differ from the default of 2.
    EXPECT_EQ(read_bytes(out("zero.mpk.lz4")), read_bytes(out("one.mpk.lz4")));
    EXPECT_NE(read_bytes(out("one.mpk.lz4")), read_bytes(out("full.mpk.lz4")));
}

TEST_F(TrainProgram, WritesTheDefaultModelsFolderOnlyWithAModel) {
    // With no -o, the output is the default ./models under out_, and the failed run must not leave
    // that folder behind.
    const auto failed = train("-@ 2 --n-positive 0");
    EXPECT_EQ(failed.status, 1) << failed.output;
    EXPECT_FALSE(std::filesystem::exists(out("models"))) << failed.output;
    const auto written = train("-@ 2");
    EXPECT_EQ(written.status, 0) << written.output;
    EXPECT_TRUE(std::filesystem::is_regular_file(out("models/meltova_combined.rf.mpk.lz4"))) << written.output;
}

TEST_F(TrainProgram, RefusesAnOutputItCannotWriteBeforeCollecting) {
    // Copies the alignments, the truth and their indexes into out_ so they can be named by
    // relative paths. It also adds a one-byte regular file and a symbolic link to a path that does
    // not exist.
    const auto copied =
        run_command("cp '" + dir() + "/truth.bam' '" + dir() + "/truth.bam.bai' '" + dir() + "/truth.vcf.gz' '" +
                        dir() + "/truth.vcf.gz.csi' '" + out_.path().string() + "' && printf x > '" + out("plain") +
                        "' && ln -s missing '" + out("dangling") + "'",
                    StandardError::Capture);
    ASSERT_EQ(copied.status, 0) << copied.output;
    struct Case {
        std::string output;
        std::string message;
    };
    // The cases are outputs that are the inputs or their indexes, a folder under a regular file,
    // and a folder under the dangling link. For the last, the whole numbered error chain is
    // matched.
    for (const Case& c : {Case{"truth.bam", "Input and output are the same file `truth.bam`"},
                          Case{"./truth.bam.bai", "Input and output are the same file `./truth.bam.bai`"},
                          Case{"truth.vcf.gz", "Input and output are the same file `truth.vcf.gz`"},
                          Case{"truth.vcf.gz.csi", "is the index of the input `truth.vcf.gz`"},
                          Case{"plain/sub/m.mpk.lz4", "Could not write to the folder `plain`"},
                          Case{"dangling/sub/",
                               "0: Failed to create output directory: dangling/sub/\n   1: Failed to create output "
                               "parent directory\n   2: File exists"}}) {
        // The CSI index of the copied truth must keep its bytes whatever the output.
        const auto before = read_bytes(out("truth.vcf.gz.csi"));
        const auto run =
            run_command("cd '" + out_.path().string() + "' && CI=1 NO_COLOR=1 " + kProgram + " ml train -r '" + dir() +
                            "/ref.fa' truth.bam truth.vcf.gz --n-trees 2 -o " + c.output,
                        StandardError::Capture);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(contains(run.output, c.message)) << run.output;
        // Without the truth loading line, each refusal is shown to come before the truth is read.
        EXPECT_FALSE(contains(run.output, "Loading truth VCF")) << run.output;
        EXPECT_EQ(read_bytes(out("truth.vcf.gz.csi")), before);
    }
    // plain keeps its one byte, and the link's target is never made.
    EXPECT_EQ(read_bytes(out("plain")).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(out("missing")));
}

TEST_F(TrainProgram, ReportsUnusableTruthFilesWithStatusOne) {
    // Copies of the truth with only a tabix index, and on contigs the alignments do not have; files of other kinds: the
    // record stream `call` writes and a FIFO, which the run must not open.
    const std::string tbi = out("tbi.vcf.gz");
    const std::string renamed = out("renamed.vcf.gz");
    const std::string calls = out("calls.mpk.lz4");
    const std::string fifo = out("fifo");
    // Builds a copy indexed only by tabix, a copy with every chr renamed to other, a record stream
    // written by `call --no-ml`, and a FIFO.
    const auto made =
        run_command("cp '" + dir() + "/truth.vcf.gz' '" + tbi + "' && tabix -p vcf '" + tbi + "' && bcftools view '" +
                        dir() + "/truth.vcf.gz' | sed 's/chr/other/g' | bgzip > '" + renamed + "' && bcftools index '" +
                        renamed + "' && " + kProgram + " call --no-ml '" + dir() + "/truth.bam' -r '" + dir() +
                        "/ref.fa' -o '" + calls + "' && mkfifo '" + fifo + "'",
                    StandardError::Capture);
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string bam = dir() + "/truth.bam";
    struct Case {
        std::string truth;
        std::string message;
    };
    // The cases are a missing file, a tabix-only index, no shared contig, an LZ4 file, a BAM file
    // and a pipe. Each expected text is one cause, or several causes, of the numbered chain.
    for (const Case& c :
         {Case{out("missing.vcf.gz"), "Predictions VCF file `\"" + out("missing.vcf.gz") + "\"` not found."},
          Case{tbi, "not found. Please create an index with `bcftools index " + tbi + "`"},
          Case{renamed, "The truth VCF shares no contig with the alignments"},
          Case{calls, "   1: Failed to open truth VCF file: " + calls +
                          "\n   2: it is an LZ4 file, such as a record stream or a model, not a VCF or BCF file\n"},
          Case{bam,
               "   1: Failed to open truth VCF file: " + bam + "\n   2: it is a BAM file, not a VCF or BCF file\n"},
          Case{fifo,
               "   1: Failed to open truth VCF file: " + fifo +
                   "\n   2: it is a pipe, which cannot be indexed: it must be a file with its index beside it\n"}}) {
        const auto run = train("-o m.mpk.lz4", c.truth);
        EXPECT_EQ(run.status, 1) << run.output;
        // Every failure starts with the same top cause.
        EXPECT_TRUE(contains(run.output, "Error: \n   0: Failed to load truth VCF\n")) << run.output;
        EXPECT_TRUE(contains(run.output, c.message)) << run.output;
        // "not found" appears exactly when the expected message has it, which is only for the
        // missing file and the missing index.
        EXPECT_EQ(contains(run.output, "not found"), contains(c.message, "not found")) << run.output;
        EXPECT_FALSE(contains(run.output, "Exec format error")) << run.output;
        // No run may leave a model.
        EXPECT_FALSE(std::filesystem::exists(out("m.mpk.lz4")));
    }
}

TEST_F(TrainProgram, FailsWithoutAModelWhenTheReferenceLacksAContig) {
    // A reference that lacks the second contig: the run is refused before any segment.
    const auto made = run_command("samtools faidx '" + dir() + "/ref.fa' chr1 > '" + out("chr1.fa") +
                                      "' && samtools faidx '" + out("chr1.fa") + "'",
                                  StandardError::Capture);
    ASSERT_EQ(made.status, 0) << made.output;
    // samtools faidx kept only chr1 and indexed the result, so chr2 of the alignments has no
    // sequence. The run is given chr1.fa relative to out_.
    const auto run =
        run_command("cd '" + out_.path().string() + "' && CI=1 NO_COLOR=1 " + kProgram + " ml train -r chr1.fa '" +
                        dir() + "/truth.bam' '" + dir() + "/truth.vcf.gz' --n-trees 2 -o m.mpk.lz4",
                    StandardError::Capture);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(contains(run.output, "sequence \"chr2\" of the alignment file is not in the FASTA file")) << run.output;
    EXPECT_FALSE(std::filesystem::exists(out("m.mpk.lz4")));
}

TEST_F(TrainProgram, ListsEveryOptionWithItsDefaultInTheHelp) {
    const auto help = run_command(kProgram + " ml train --help", StandardError::Capture);
    ASSERT_EQ(help.status, 0) << help.output;
    // Each long option with its value name and its default; the threads option also names its
    // environment variable.
    for (const char* text : {"--output <OUTPUT>", "[default: ./models]", "--n-trees <N_TREES>", "[default: 800]",
                             "--max-features <MAX_FEATURES>", "[default: 2]", "--n-positive <N_POSITIVE>",
                             "[default: 4000]", "--n-negative <N_NEGATIVE>", "[default: 16000]", "--ml [<ML>]",
                             "[default: 0.5]", "--seed <SEED>", "[default: 0]", "--ml-features <ML_FEATURES>",
                             "[default: standard]", "--threads <THREADS>", "[env: MELTOVA_THREADS"}) {
        EXPECT_TRUE(contains(help.output, text)) << text << "\n" << help.output;
    }
}

// Sums the examples of the sample collected segment by segment.
TrainingExamples collect_all(std::uint64_t length, std::uint64_t overlap) {
    // Readers over the sample's alignments and reference are split into segments of length bases
    // overlapping by overlap. The truth is then loaded over the readers' regions.
    sequence::ReaderParams params;
    params.bam_file = TrainProgram::data_path() + "/truth.bam";
    params.fasta_file = TrainProgram::data_path() + "/ref.fa";
    auto readers = params.readers();
    EXPECT_TRUE(readers.ok());
    auto chunks = readers->segments(length, overlap);
    const std::vector<sequence::ChunkRegion> segments = chunks->collect();
    auto truth = load_truth_vcf(TrainProgram::data_path() + "/truth.vcf.gz", chunks->regions());
    EXPECT_TRUE(truth.ok());
    const ml::StandardFeatures features;
    // Every set is made with capacities of 100000 positives and 100000 negatives.
    const ModelParameters capacities{1, 2, 100000, 100000};
    TrainingExamples all = TrainingExamples::empty(capacities, features.feature_num());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        TrainingExamples part = TrainingExamples::empty(capacities, features.feature_num());
        // Each segment is collected into its own set, with its index i and its contig's truth,
        // then merged in segment order.
        const Status collected = collect_training_data_from_segment(
            *readers, segments[i], i, *truth->contig(segments[i].region.contig.view()), features, 0, part);
        EXPECT_TRUE(collected.ok()) << collected.error().one_line();
        all.merge(std::move(part));
    }
    return all;
}

TEST_F(TrainProgram, CollectsEveryPositionOnceWhateverTheSegmentation) {
    // 100000 bases is longer than either 12 kb contig. 2000-base segments with 200 bases of
    // overlap cut each contig into several.
    TrainingExamples whole = collect_all(100000, 200);
    TrainingExamples cut = collect_all(2000, 200);
    for (const ml::MlModelKind kind : {ml::MlModelKind::Cpg, ml::MlModelKind::DenovoCpg, ml::MlModelKind::Others}) {
        ModelExamples& a = whole.of(kind);
        ModelExamples& b = cut.of(kind);
        // Each kind must have true variants, and the counts and the rows in collection order must
        // match. So overlapping segments neither add a position twice nor lose one.
        EXPECT_GT(a.true_variants, 0u);
        EXPECT_EQ(a.candidates, b.candidates);
        EXPECT_EQ(a.true_variants, b.true_variants);
        EXPECT_EQ(std::move(a.positives).take_in_collection_order().rows,
                  std::move(b.positives).take_in_collection_order().rows);
        EXPECT_EQ(std::move(a.negatives).take_in_collection_order().rows,
                  std::move(b.negatives).take_in_collection_order().rows);
    }
}

}  // namespace
}  // namespace meltova::train
