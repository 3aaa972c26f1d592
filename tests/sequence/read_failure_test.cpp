/*
 * Tests the reports built for two htslib read failures: an index older than its alignment file,
 * and a CRAM file read against a reference whose bases differ from the one it was written with.
 * The stale-index cases create files with chosen modification times in a fresh TempDir. They then
 * check which index stale_index names, or that it names none. The mismatch case writes a real CRAM
 * file through the hts fixture. It compares the report with MD5 values computed by samtools, so
 * samtools must be runnable.
 */
#include "sequence/read_failure.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hts_fixture.hpp"
#include "sequence/alignment_reader.hpp"
#include "support/files.hpp"

namespace meltova::sequence {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// A file beside the data file and how long before it (negative: after it) it was last written.
struct IndexFile {
    const char* name;
    // A positive value makes the index older than the data file.
    std::chrono::milliseconds before;
};

struct StaleCase {
    const char* description;
    const char* data;   // the data file
    const char* given;  // the path as the user gives it, in the test's directory
    std::vector<IndexFile> indexes;
    const char* reported;  // the index named in the report; null for none
};

TEST(StaleIndex, NamesTheIndexHtslibLoadsWhenItIsOlderByWholeSeconds) {
    using namespace std::chrono_literals;
    // The expectations fix the rules. Only whole-second differences count, so an index 300ms older
    // is not reported. For BAM, x.csi is preferred over x.bam.bai, and x.bam.bai over x.bai. For
    // CRAM, a .bai is never considered. An index named after ##idx## takes precedence over the
    // default names.
    const StaleCase cases[] = {
        {"an older .bai", "x.bam", "x.bam", {{"x.bam.bai", 3s}}, "x.bam.bai"},
        {"a newer .bai", "x.bam", "x.bam", {{"x.bam.bai", -3s}}, nullptr},
        {"an older .bai in the same second", "x.bam", "x.bam", {{"x.bam.bai", 300ms}}, nullptr},
        {"no index", "x.bam", "x.bam", {}, nullptr},
        {"the extension replaced", "x.bam", "x.bam", {{"x.bai", 3s}}, "x.bai"},
        {".csi before .bai", "x.bam", "x.bam", {{"x.csi", 3s}, {"x.bam.bai", -3s}}, "x.csi"},
        {"the extension added before replaced", "x.bam", "x.bam", {{"x.bam.bai", 3s}, {"x.bai", -3s}}, "x.bam.bai"},
        {"an older .crai", "x.cram", "x.cram", {{"x.cram.crai", 3s}}, "x.cram.crai"},
        {"a CRAM file with the extension replaced", "x.cram", "x.cram", {{"x.crai", 3s}}, "x.crai"},
        {"a CRAM file with only a .bai", "x.cram", "x.cram", {{"x.cram.bai", 3s}}, nullptr},
        {"an index named after ##idx##",
         "x.bam",
         "x.bam##idx##$DIR/other.bai",
         {{"other.bai", 3s}, {"x.bam.bai", -3s}},
         "other.bai"},
    };
    for (const StaleCase& c : cases) {
        const TempDir dir;
        const fs::path data = dir.file(c.data);
        test_support::write_file(data, "data");
        // A whole second, so that the cases within one second stay within it.
        const fs::file_time_type written = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(data)) + 500ms;
        // For example, with the data file at 12.5s, an index 300ms older sits at 12.2s in the same
        // second, while one 3s older sits at 9.5s.
        fs::last_write_time(data, written);
        for (const IndexFile& index : c.indexes) {
            test_support::write_file(dir.file(index.name), "index");
            // The index time is the data time minus before, so a negative before puts the index
            // after the data file.
            fs::last_write_time(dir.file(index.name), written - index.before);
        }
        const bool cram = fs::path(c.data).extension() == ".cram";
        std::string given = (dir.path() / c.given).string();
        // $DIR becomes the test directory, giving the ##idx## case an absolute index path after
        // the data path.
        if (const std::size_t at = given.find("$DIR"); at != std::string::npos)
            given.replace(at, 4, dir.path().string());
        // -2 is the htslib status, which the report repeats in its message.
        const std::optional<Report> report = stale_index(given, cram, -2);
        if (c.reported == nullptr) {
            // gtest builds the streamed message only when the expectation fails, which is when
            // report holds a value, so report-> is reached only then.
            EXPECT_FALSE(report) << c.description << ": " << report->one_line();
            continue;
        }
        ASSERT_TRUE(report) << c.description;
        // The message names the data file, not the given path, so a ##idx## suffix never appears
        // in it.
        EXPECT_EQ(report->one_line(), "the index \"" + dir.file(c.reported).string() +
                                          "\" is older than the alignment file \"" + data.string() +
                                          "\", which was written again after the index was made (htslib status -2)")
            << c.description;
        std::vector<std::string> sections;
        for (const auto& section : report->sections()) sections.push_back(section.text);
        EXPECT_EQ(sections, (std::vector<std::string>{
                                "Rebuild the index: `samtools index \"" + data.string() + "\"`",
                                "If reading still fails with a new index, the alignment file itself is damaged"}))
            << c.description;
    }
}

// A CRAM file written with one reference and read with another of the same length whose bases differ.
TEST(ReferenceMismatch, NamesTheSequenceAndBothChecksumsWhenACramReadFails) {
    const TempDir dir;
    std::string written, other;
    // 5000 bases repeating an 8-base pattern.
    for (std::size_t i = 0; i < 5000; ++i) written.push_back("ACGTTGCA"[i % 8]);
    other = written;
    // Every seventh base changes: A becomes C and anything else becomes A. The two references
    // therefore have equal length but differ at offsets 0, 7, 14 and so on.
    for (std::size_t i = 0; i < other.size(); i += 7) other[i] = other[i] == 'A' ? 'C' : 'A';
    const std::string written_fasta = testing::write_fasta(dir, "written.fa", {{"chr1", written}});
    const std::string other_fasta = testing::write_fasta(dir, "other.fa", {{"chr1", other}});
    std::vector<testing::SamRecord> reads;
    // Reads start every 50 bases from 1 to 4851 and are 60 bases long. The last covers 4851 to
    // 4910, inside the 5000-base contig.
    for (std::uint64_t pos = 1; pos < 4900; pos += 50) {
        reads.push_back(testing::matching_read("r" + std::to_string(pos), 0, written, pos, 60));
    }
    const std::string cram = testing::write_alignments(dir, "reads", testing::sam_header({{"chr1", 5000}}), reads,
                                                       testing::Format::Cram, written_fasta);
    const auto read_all = [&](const std::string& fasta) -> std::optional<Report> {
        auto reader = AlignmentReader::open(cram, fasta);
        EXPECT_TRUE(reader.ok());
        // A failed open or fetch returns a Report whose text cannot match the expected one. The
        // test then fails on comparison without using a bad reader.
        if (!reader.ok() || !reader->fetch("chr1", 0, 5000).ok()) return Report("could not fetch");
        hts::Bam1Ptr record(bam_init1());
        int status = 0;
        while ((status = reader->read(record.get())) >= 0) {
        }
        // -1 marks a clean end of the range. Any other negative status is turned into a report by
        // read_error.
        if (status == -1) return std::nullopt;
        return reader->read_error(status);
    };
    // With the reference the CRAM file was written with, every read succeeds and no report is
    // made.
    EXPECT_FALSE(read_all(written_fasta));
    const std::optional<Report> report = read_all(other_fasta);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->one_line(), "sequence \"chr1\" of the FASTA file \"" + other_fasta +
                                      "\" is not the one the CRAM file \"" + cram +
                                      "\" was written with (htslib status -2)");
    // The checksums as samtools computes them.
    const auto checksum = [](const std::string& fasta) {
        // The pipeline keeps only the hex digits after "M5:" with no newline. run records a test
        // failure if the command fails.
        return testing::run("samtools dict '" + fasta + "' | grep -o 'M5:[0-9a-f]*' | cut -c4- | tr -d '\\n'");
    };
    std::vector<std::string> sections;
    for (const auto& section : report->sections()) sections.push_back(section.text);
    EXPECT_EQ(sections, (std::vector<std::string>{
                            "Its MD5 checksum is " + checksum(other_fasta) + ", but " + checksum(written_fasta) +
                                " in the header of the CRAM file",
                            "Give with `-r` the reference the CRAM file was written with; its header names \"" +
                                written_fasta + "\""}));
}

}  // namespace
}  // namespace meltova::sequence
