/*
 * Checks that the reader and segmentation options, attached to one "call" command, parse into
 * ReaderParams and SegmentationParams. Bad paths, a malformed region, a negative number or a
 * missing -r must instead end parsing with exit status 2.
 */
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "cli/parser.hpp"
#include "hts_fixture.hpp"
#include "sequence/reader_params.hpp"
#include "sequence/segmentation_params.hpp"

namespace meltova::sequence {
namespace {

using testing::TempDir;

// Parses `args` against a command with the reader and segmentation options.
std::variant<cli::Matches, cli::Exit> parse(std::vector<std::string> args) {
    cli::Command command("call");
    ReaderParams::attach(command);
    SegmentationParams::attach(command);
    // The callback given to cli::parse answers nullopt for every name it is asked about.
    return cli::parse(command, args, [](std::string_view) -> std::optional<std::string> { return std::nullopt; });
}

TEST(ReaderOptions, BuildTheRecordFromExistingFilesAndARegion) {
    TempDir dir;
    // The options check only that each path is an existing file, so the same FASTA path is given
    // both as the alignment file and with -r.
    const std::string bam = testing::write_fasta(dir, "a.fa", {{"x", "A"}});
    auto parsed = parse({bam, "-r", bam, "--region", "chr1:10-20", "--segment-max-length", "5000"});
    ASSERT_TRUE(std::holds_alternative<cli::Matches>(parsed)) << std::get<cli::Exit>(parsed).text;
    auto reader = ReaderParams::from_matches(std::get<cli::Matches>(parsed));
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(*reader,
              (ReaderParams{bam, bam,
                            std::get<types::RegionText>(types::RegionText::parse("chr1:10-20", "--region <REGION>"))}));
    auto segmentation = SegmentationParams::from_matches(std::get<cli::Matches>(parsed));
    ASSERT_TRUE(segmentation.ok());
    // No --segment-overlap was given, so the overlap takes its default of 200.
    EXPECT_EQ(*segmentation, (SegmentationParams{5000, 200}));
    EXPECT_EQ(reader->debug_string(),
              "ReaderParams { bam_file: \"" + bam + "\", fasta_file: \"" + bam + "\", region: Some(\"chr1:10-20\") }");
}

TEST(ReaderOptions, RejectMissingPathsDirectoriesAndBadRegionsAsCommandLineErrors) {
    TempDir dir;
    const std::string file = testing::write_fasta(dir, "a.fa", {{"x", "A"}});
    // The cases in order: a missing alignment file, a directory given to -r, a malformed region, a
    // negative overlap, and no -r at all.
    const std::vector<std::vector<std::string>> cases = {
        {dir.file("missing.bam"), "-r", file},
        {file, "-r", dir.path().string()},
        {file, "-r", file, "--region", "{chr1}:0-5"},
        {file, "-r", file, "--segment-overlap", "-1"},
        {file},
    };
    for (const auto& args : cases) {
        auto parsed = parse(args);
        // args.back() identifies the failing case in the message.
        ASSERT_TRUE(std::holds_alternative<cli::Exit>(parsed)) << args.back();
        EXPECT_EQ(std::get<cli::Exit>(parsed).status, 2);
    }
}

}  // namespace
}  // namespace meltova::sequence
