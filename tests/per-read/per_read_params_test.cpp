/*
 * Checks how PerReadParams reads the `per-read` command line. parse_args attaches the params'
 * options to a command and parses an argument list with a fixed environment lookup. parse turns an
 * early exit into a failed Result, or else builds the params from the matches. The tests cover the
 * defaults, every option given at once, values the parser refuses with status 2, and the report
 * for a missing required argument.
 */
#include "call_reads/per_read_params.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/parser.hpp"
#include "support/temp_dir.hpp"
#include "utils/parallelism.hpp"

namespace meltova::call_reads {
namespace {

// Prepends the program name, the alignment file as a positional argument and -r for the reference.
// /proc/self/exe is the running test binary, so on Linux both name a file that exists.
std::variant<cli::Matches, cli::Exit> parse_args(std::vector<std::string> args) {
    cli::Command command("per-read");
    PerReadParams::attach(command);
    args.insert(args.begin(), {"/proc/self/exe", "-r", "/proc/self/exe"});
    // The lookup returns 3 for MELTOVA_THREADS and nothing for any other name, so the tests can
    // see whether that variable reaches the thread count.
    return cli::parse(command, args, [](const std::string& name) -> std::optional<std::string> {
        return name == "MELTOVA_THREADS" ? std::optional<std::string>("3") : std::nullopt;
    });
}

Result<PerReadParams> parse(std::vector<std::string> args) {
    auto parsed = parse_args(std::move(args));
    if (auto* exit = std::get_if<cli::Exit>(&parsed)) return Report(exit->text);
    return PerReadParams::from_matches(std::get<cli::Matches>(parsed));
}

TEST(PerReadOptions, DefaultToTheDocumentedValuesAndIgnoreMeltovaThreads) {
    auto params = parse({});
    ASSERT_TRUE(params.ok()) << params.error().one_line();
    // MELTOVA_THREADS=3 is ignored: the thread count is the machine's available parallelism, or 1
    // when that is unknown.
    EXPECT_EQ(params->total_threads, available_parallelism().value_or(1));
    // exclude_flags 3852 is 0x800 + 0x400 + 0x200 + 0x100 + 0x8 + 0x4, and include_flags 3 is 0x1
    // + 0x2.
    EXPECT_EQ(params->debug_string(),
              "PerReadParams { segments: ReaderParams { bam_file: \"/proc/self/exe\", fasta_file: \"/proc/self/exe\", "
              "region: None }, segment_max_length: 100000, segment_overlap: 500, calls: None, read_flags: ReadFlags "
              "{ include_flags: 3, exclude_flags: 3852 }, max_read_length: 200, min_mapq: 1, all_reads: false, "
              "exclude_ambiguous: false, unpaired: false, bed_reads: BedReadsParams { bed: \"-\", bed_format: None "
              "}, count_clipped: false, total_threads: " +
                  std::to_string(params->total_threads) + " }");
}

TEST(PerReadOptions, ReadsEveryOptionGiven) {
    // -A sets all_reads, --exclude-flags is given in hex, and --bed-format bed overrides the .gz
    // suffix of the output name.
    auto params = parse({"-@",
                         "4",
                         "-w",
                         "151",
                         "-q",
                         "20",
                         "-A",
                         "--exclude-ambiguous",
                         "--unpaired",
                         "--count-clipped",
                         "--segment-max-length",
                         "1000",
                         "--segment-overlap",
                         "0",
                         "--include-flags",
                         "1",
                         "--exclude-flags",
                         "0x400",
                         "--calls",
                         "/proc/self/exe",
                         "--bed",
                         "reads.bed.gz",
                         "--bed-format",
                         "bed",
                         "-l",
                         "chr1:5-10"});
    ASSERT_TRUE(params.ok()) << params.error().one_line();
    EXPECT_EQ(params->total_threads, 4u);
    EXPECT_EQ(params->max_read_length, 151u);
    EXPECT_EQ(params->min_mapq, 20u);
    EXPECT_TRUE(params->all_reads);
    EXPECT_TRUE(params->exclude_ambiguous);
    EXPECT_TRUE(params->unpaired);
    EXPECT_TRUE(params->count_clipped);
    EXPECT_EQ(params->segment_max_length, 1000u);
    EXPECT_EQ(params->segment_overlap, 0u);
    EXPECT_EQ(params->read_flags.include_flags, 1u);
    EXPECT_EQ(params->read_flags.exclude_flags, 0x400u);
    EXPECT_EQ(params->calls, "/proc/self/exe");
    EXPECT_EQ(params->bed_reads.bed, "reads.bed.gz");
    EXPECT_EQ(params->bed_reads.format(), bed::BedFormat::Bed);
    EXPECT_NE(params->debug_string().find(", calls: Some(\"/proc/self/exe\"), "), std::string::npos);
    // An explicit 0 threads stays 0 and is not replaced by the default.
    auto zero = parse({"--threads", "0"});
    ASSERT_TRUE(zero.ok());
    EXPECT_EQ(zero->total_threads, 0u);
}

TEST(PerReadOptions, RefusesInvalidValuesOnTheCommandLine) {
    test_support::TempDir dir;
    // The parser refuses each of these: an out-of-range MAPQ, negative counts, a directory or
    // absent path as calls, a non-number, flags above 65535, and an unknown format.
    const std::vector<std::vector<std::string>> cases = {
        {"--min-mapq", "256"},        {"--max-read-length", "-1"},
        {"--threads", "-1"},          {"--calls", dir.path().string()},
        {"--calls", "/nonexistent"},  {"--segment-max-length", "x"},
        {"--include-flags", "70000"}, {"--bed-format", "vcf"},
    };
    for (const auto& args : cases) {
        auto parsed = parse_args(args);
        const auto* exit = std::get_if<cli::Exit>(&parsed);
        ASSERT_NE(exit, nullptr) << args[0] << " " << args[1];
        EXPECT_EQ(exit->status, 2) << args[0] << " " << args[1];
    }
}

// Given matches holding nothing, from_matches reports the missing required argument by its id,
// bam_file.
TEST(PerReadOptions, ReportsAMissingValueByItsId) {
    const cli::Matches empty;
    auto params = PerReadParams::from_matches(empty);
    ASSERT_FALSE(params.ok());
    EXPECT_EQ(params.error().message(), "the following required argument was not provided: bam_file");
}

}  // namespace
}  // namespace meltova::call_reads
