// End-to-end checks of `meltova view` on record streams written by the stream writer.
#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "io/mpk/message_pack_writer.hpp"
#include "io/mpk/mpk_entry_json.hpp"
#include "run_program.hpp"
#include "stream_support.hpp"
#include "support/device.hpp"

namespace meltova::testing {
namespace {

using record_stream::MessagePackWriter;
using record_stream::MpkEntry;
using stream_test::TempDir;

// Only the end of standard error is compared with this text, so whatever the program prints before
// it on that line is not checked.
constexpr std::string_view kWarning =
    " WARN meltova: This format is for internal use only and may change without notice.";

// Splits at newlines with std::getline: a trailing newline adds no empty element and empty text
// gives no lines, e.g. "a\nb\n" becomes {"a", "b"}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A stream with the VCF header entry (when asked) and `count` random records, and the lines `view` should print.
struct Written {
    // Where the stream was written, inside the caller's TempDir.
    std::string path;
    // One JSON line per entry in stream order: the Header entry, the VCF header entry if one was
    // written, then one line per record.
    std::vector<std::string> expected;
};

// `padding` adds a FILTER identifier of that many bytes to each record: a stream of several blocks with few records.
Written write_stream(const TempDir& dir, const std::string& name, std::size_t count, bool with_vcf_header = true,
                     std::size_t padding = 0) {
    Written out;
    out.path = dir.file(name).string();
    // Creation is expected to succeed; value() is taken without checking ok() first.
    auto writer = MessagePackWriter::create(out.path).value();
    // The test never adds this entry: the writer writes the Header entry itself, so the expected
    // lines start with it whether or not with_vcf_header is set.
    out.expected.push_back(R"({"Header":{"meltova_version":"2.1.1"}})");
    if (with_vcf_header) {
        // Metadata goes in before any record, so the VCF header entry is second, right after the
        // Header entry.
        EXPECT_TRUE(writer.add_metadata(stream_test::sample_vcf_header()).ok());
        out.expected.push_back(record_stream::to_json_line(MpkEntry(stream_test::sample_vcf_header())));
    }
    // Seeding with count makes the records a fixed function of the stream size, so reruns write
    // the same records.
    std::mt19937_64 rng(count);
    for (std::size_t i = 0; i < count; ++i) {
        metrics::PileupMetrics record = stream_test::random_record(rng);
        // The identifier's letter cycles with the index, e.g. record 27 gets 'b' repeated padding
        // times; at 12000 bytes per record the 300-record stream below spans several compressed
        // blocks.
        if (padding > 0) record.pos_filters.filters.push_back(std::string(padding, static_cast<char>('a' + i % 26)));
        EXPECT_TRUE(writer.add(record).ok());
        // The expected line is built by the library's to_json_line from the record as written, so
        // view must reproduce that text exactly.
        out.expected.push_back(record_stream::to_json_line(MpkEntry::borrowed(record)));
    }
    // finish() completes the stream; the truncation test below cuts into its end and expects the
    // end mark and content checksum to be there.
    EXPECT_TRUE(writer.finish().ok());
    return out;
}

// Single quotes keep spaces in the temporary paths from splitting the shell command.
std::string shell_quote(const std::string& path) { return "'" + path + "'"; }

bool ends_with(const std::string& text, std::string_view end) {
    // The size check comes first so text.size() - end.size() cannot wrap around when end is longer
    // than text.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(View, PrintsOneCompactJsonLinePerEntry) {
    TempDir dir;
    const Written stream = write_stream(dir, "s.mpk.lz4", 5);
    // NO_COLOR=1 keeps the error text plain so it can be compared byte for byte.
    const ProgramRun run = run_shell("NO_COLOR=1 $MELTOVA view " + shell_quote(stream.path));
    EXPECT_EQ(run.status, 0) << run.err;
    // With 5 records the output is seven lines: the Header entry, the VCF header entry and one per
    // record.
    EXPECT_EQ(lines(run.out), stream.expected);
    // On success the warning is the only line written to standard error.
    EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(ends_with(run.err, std::string(kWarning) + "\n")) << run.err;

    // Passing the output through jq checks that each line is valid JSON on its own; 2>/dev/null
    // keeps the warning out of the pipe.
    const ProgramRun jq = run_shell("$MELTOVA view " + shell_quote(stream.path) + " 2>/dev/null | jq -c .");
    const auto parsed = lines(jq.out);
    ASSERT_EQ(parsed.size(), 7u) << jq.err;
    EXPECT_EQ(parsed[0], R"({"Header":{"meltova_version":"2.1.1"}})");
    // keys_unsorted keeps the printed field order and sort -u collapses identical lists, so one
    // output line means every record prints the same fields in the same order; select(.Record)
    // drops the two header entries.
    const ProgramRun keys = run_shell("$MELTOVA view " + shell_quote(stream.path) +
                                      " 2>/dev/null | jq -c 'select(.Record) | .Record | [keys_unsorted, "
                                      "(.pos_metrics | keys_unsorted)]' | sort -u");
    EXPECT_EQ(keys.out,
              R"([["pileup","pos_metrics","pos_filters","ref_metrics","alts","tags"],["depth","baseq","mapq","mapq0",)"
              R"("cpg","region_entropy","genotype","methylation_strand_info","methylated","denovo_adj"]])"
              "\n");
}

TEST(View, ReadsStandardInputAndWritesToTheOutputFile) {
    TempDir dir;
    // No VCF header this time, so the expected lines are the Header entry and two records.
    const Written stream = write_stream(dir, "s.mpk.lz4", 2, false);
    const std::string output = dir.file("out.jsonl").string();
    // "-" names standard input; the stream arrives through shell redirection instead of a path.
    const ProgramRun run =
        run_shell("$MELTOVA view - -o " + shell_quote(output) + " < " + shell_quote(stream.path) + " 2>/dev/null");
    EXPECT_EQ(run.status, 0);
    // With -o given, nothing goes to standard output.
    EXPECT_EQ(run.out, "");
    const ProgramRun written = run_shell("cat " + shell_quote(output));
    EXPECT_EQ(lines(written.out), stream.expected);
    // Confirms the comparison above covered both records and not only the Header entry.
    EXPECT_EQ(stream.expected.size(), 3u);
}

TEST(View, PrintsNullForAbsentAndNonFiniteValues) {
    TempDir dir;
    const std::string path = dir.file("nan.mpk.lz4").string();
    std::mt19937_64 rng(3);
    metrics::PileupMetrics record = stream_test::random_record(rng);
    // Three ways to lack a finite value: NaN, an empty optional and infinity; view must print each
    // of them as JSON null.
    record.pos_metrics.extended.region_entropy = std::nan("");
    record.pos_metrics.extended.genotype.reset();
    record.ref_metrics.baseq = types::RootMeanSquare{INFINITY};
    {
        auto writer = MessagePackWriter::create(path).value();
        ASSERT_TRUE(writer.add(record).ok());
        ASSERT_TRUE(writer.finish().ok());
    }
    // select(.) drops the Header entry, whose .Record is null, leaving the single record's three
    // values.
    const ProgramRun run = run_shell("$MELTOVA view " + shell_quote(path) +
                                     " 2>/dev/null | jq -c '.Record | select(.) | [.pos_metrics.region_entropy, "
                                     ".pos_metrics.genotype, .ref_metrics.baseq]'");
    EXPECT_EQ(run.out, "[null,null,null]\n");
}

TEST(View, ReportsAnInputThatIsNotARecordStreamWithoutCreatingTheOutput) {
    TempDir dir;
    const std::string vcf = dir.file("calls.vcf").string();
    const std::string output = dir.file("out.jsonl").string();
    // A plain-text VCF line, so the file exists but is not an LZ4 frame.
    run_shell("printf '##fileformat=VCFv4.2\\n' > " + shell_quote(vcf));
    // ":" with a redirection creates an empty file.
    run_shell(": > " + shell_quote(dir.file("empty").string()));
    struct Case {
        std::string input;
        std::string chain;
    };
    // Each case pairs an input with the numbered error chain view prints: a text file fails inside
    // LZ4 decompression, an empty file has no entries, and a missing file fails to open.
    for (const Case& c :
         {Case{vcf, "   0: Failed to read input data from " + vcf +
                        "\n   1: Failed to read header from Message Pack file\n   2: Failed to decode structure from "
                        "MessagePack\n   3: IO error while reading marker: LZ4 frame decompression failed: "
                        "ERROR_frameType_unknown\n   4: LZ4 frame decompression failed: ERROR_frameType_unknown\n"},
          Case{dir.file("empty").string(), "   0: Failed to read input data from " + dir.file("empty").string() +
                                               "\n   1: No entries found in Message Pack file\n"},
          Case{dir.file("missing").string(), "   0: Failed to read input data from " + dir.file("missing").string() +
                                                 "\n   1: Failed to open " + dir.file("missing").string() +
                                                 "\n   2: No such file or directory (os error 2)\n"}}) {
        const ProgramRun run =
            run_shell("NO_COLOR=1 $MELTOVA view " + shell_quote(c.input) + " -o " + shell_quote(output));
        EXPECT_EQ(run.status, 1) << c.input;
        // The chain is compared from the "Error:" line to the end of standard error, so an added
        // or reworded cause fails the test.
        EXPECT_TRUE(ends_with(run.err, "Error: \n" + c.chain)) << run.err;
        // In every case the input fails before the output file is created, so no empty out.jsonl
        // is left behind.
        EXPECT_FALSE(std::filesystem::exists(output)) << c.input;
    }
}

TEST(View, ReportsAnOutputThatCannotBeCreated) {
    TempDir dir;
    const Written stream = write_stream(dir, "s.mpk.lz4", 1);
    // /nonexistent is not expected to exist, so opening the output inside it fails.
    const ProgramRun run = run_shell("NO_COLOR=1 $MELTOVA view " + shell_quote(stream.path) + " -o /nonexistent/x");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(ends_with(run.err,
                          "Error: \n   0: Failed to open output /nonexistent/x\n   1: No such file or directory (os "
                          "error 2)\n"))
        << run.err;
}

TEST(View, ReportsAFailedWriteAsTheWriteError) {
    TempDir dir;
    const Written stream = write_stream(dir, "s.mpk.lz4", 3);
    // A device that reports a full disk on write; the test is skipped where it is not available.
    const test_support::Device full(test_support::DeviceKind::Full);
    SKIP_WITHOUT_DEVICE(full);
    // Writing through -o and through the shell's redirection of standard output must end in the
    // same error.
    for (const std::string& redirect : {" -o " + shell_quote(full.path()), " > " + shell_quote(full.path())}) {
        const ProgramRun run = run_shell("NO_COLOR=1 $MELTOVA view " + shell_quote(stream.path) + redirect);
        EXPECT_EQ(run.status, 1) << redirect;
        // Unlike the open failures, this chain has a single cause, the operating system's error.
        EXPECT_TRUE(ends_with(run.err, "Error: \n   0: No space left on device (os error 28)\n")) << run.err;
    }
}

TEST(View, PrintsTheEntriesBeforeACutAndReportsTheTruncation) {
    TempDir dir;
    // 300 records padded with 12000 bytes each make a file of many blocks, so the cuts land in
    // different blocks.
    const Written stream = write_stream(dir, "s.mpk.lz4", 300, true, 12000);
    const auto size = std::filesystem::file_size(stream.path);
    const std::string cut = dir.file("cut.mpk.lz4").string();
    std::size_t prefixes_with_records = 0;
    // For a file of 1,000,000 bytes the third cut keeps 300,000; the tenth would keep the whole
    // file, so it keeps size - 2 instead.
    for (int tenth = 1; tenth <= 10; ++tenth) {
        // The tenth cut falls inside the content checksum at the very end.
        const auto keep = tenth < 10 ? size * tenth / 10 : size - 2;
        run_shell(fmt::format("head -c {} {} > {}", keep, shell_quote(stream.path), shell_quote(cut)));
        const ProgramRun run = run_shell("NO_COLOR=1 $MELTOVA view " + shell_quote(cut));
        EXPECT_EQ(run.status, 1) << keep;
        EXPECT_TRUE(ends_with(run.err, "LZ4 frame is truncated: the data ends before the frame's end mark\n"))
            << keep << ": " << run.err;
        EXPECT_NE(run.err.find("Error: \n   0: Failed to read input data from " + cut + "\n"), std::string::npos)
            << keep << ": " << run.err;
        const auto printed = lines(run.out);
        // Each cut before the last loses at least the final entry; the cut inside the checksum may
        // still print every entry.
        ASSERT_LE(printed.size(), stream.expected.size() - (tenth < 10 ? 1 : 0)) << keep;
        // Whatever is printed must be exactly the first entries of the stream, with no damaged
        // line among them.
        for (std::size_t i = 0; i < printed.size(); ++i) ASSERT_EQ(printed[i], stream.expected[i]) << keep;
        // More than two lines means at least one record beyond the two header entries.
        if (printed.size() > 2) ++prefixes_with_records;
    }
    // At least half of the cuts must print records, so view writes entries as it decodes them
    // rather than only after the stream's end.
    EXPECT_GE(prefixes_with_records, 5u);
}

TEST(View, StopsAtAnEntryThatFailsToDecodeAfterPrintingTheOnesBefore) {
    TempDir dir;
    const Written stream = write_stream(dir, "s.mpk.lz4", 2);
    const std::string broken = dir.file("broken.mpk.lz4").string();
    // Appends an entry of an unknown kind to the decompressed content.
    run_shell(fmt::format("{{ lz4 -dc {}; printf '\\x81\\xa3Foo\\xc0'; }} | lz4 -c > {}", shell_quote(stream.path),
                          shell_quote(broken)));
    // The appended entry went through lz4 -dc and lz4 -c, so the frame itself is well formed and
    // only that entry fails to decode.
    const ProgramRun run = run_shell("NO_COLOR=1 $MELTOVA view " + shell_quote(broken));
    EXPECT_EQ(run.status, 1);
    // The header entries and both records are printed before the failure.
    EXPECT_EQ(lines(run.out), stream.expected);
    // No "Failed to read header" cause appears because the bad entry lies after the header
    // entries.
    EXPECT_TRUE(
        ends_with(run.err, "Error: \n   0: Failed to read input data from " + broken +
                               "\n   1: Failed to decode structure from MessagePack\n   2: unknown variant `Foo`, "
                               "expected one of `Header`, `VcfHeader`, `Record`\n"))
        << run.err;
}

TEST(View, FailsFastOnHugeDeclaredLengthsWithinAMemoryLimit) {
    // The ulimit -v below caps virtual memory, which sanitized builds exceed.
    if (MELTOVA_SANITIZED) GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
    TempDir dir;
    const std::string array = dir.file("array.mpk.lz4").string();
    const std::string text = dir.file("text.mpk.lz4").string();
    const std::string header = "\\x81\\xa6Header\\x91\\xa52.1.1";
    // The VCF header entry of array.mpk.lz4 declares an array length far beyond the bytes present;
    // the one of text.mpk.lz4 below declares such a string length.
    run_shell(fmt::format("printf '{}\\x81\\xa9VcfHeader\\x93\\xdd\\xff\\xff\\xff\\xff' | lz4 -c > {}", header,
                          shell_quote(array)));
    run_shell(fmt::format("printf '{}\\x81\\xa9VcfHeader\\x93\\x90\\x91\\xdb\\xff\\xff\\xff\\xffab' | lz4 -c > {}",
                          header, shell_quote(text)));
    for (const auto& [path, cause] : {std::pair{array, "IO error while reading marker: unexpected end of data"},
                                      std::pair{text, "IO error while reading data: unexpected end of data"}}) {
        // ulimit -v counts kilobytes, so the process gets about 1 GB of address space; the run
        // must report the end of data rather than try to hold the declared length.
        const ProgramRun run = run_shell("ulimit -v 1000000; NO_COLOR=1 $MELTOVA view " + shell_quote(path));
        EXPECT_EQ(run.status, 1) << run.err;
        // Only the Header entry is printed before the VCF header entry fails.
        EXPECT_EQ(lines(run.out).size(), 1u) << path;
        // The cause sits at index 2 of the numbered chain.
        EXPECT_NE(run.err.find(std::string("   2: ") + cause), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace meltova::testing
