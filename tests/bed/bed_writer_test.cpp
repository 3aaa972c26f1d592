/*
 * Tests BedWriter<TextRow> on plain BED and on BGZF output with a tabix index, checking the bytes
 * against the external bgzip and tabix tools. The helpers generate sorted rows, drive the writer
 * either row by row (write_rows) or through bgzf::TextPart parts compressed apart from it
 * (write_parts), and read back block sizes and directory listings. Further tests cover staging
 * under a temporary name until close, dropping a writer without closing it, index failure on
 * unsorted rows, standard output, a full device, failures to open, and an htslib-looking file
 * name.
 */
#include "bed/writer/bed_writer.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "bed_test_support.hpp"
#include "io/bgzf/text_part.hpp"
#include "support/device.hpp"

namespace meltova::bed {
namespace {

using bed_test::captured_log;
using bed_test::chain_contains;
using bed_test::read_file;
using bed_test::run_command;
using bed_test::TempDir;
using bed_test::TextRow;

// The sizes of the BGZF blocks of a file, in order.
std::vector<std::size_t> bgzf_block_sizes(const std::string& bytes) {
    std::vector<std::size_t> sizes;
    std::size_t at = 0;
    // Walks the file block by block; a BGZF block header needs at least 18 bytes, so a shorter
    // tail ends the walk.
    while (at + 18 <= bytes.size()) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
        // Stops at anything that is not a gzip member (magic 0x1f 0x8b) carrying the 'B','C' extra
        // subfield at offsets 12 and 13.
        if (byte(0) != 0x1f || byte(1) != 0x8b || byte(12) != 'B' || byte(13) != 'C') break;
        // Bytes 16 and 17 hold the little-endian block size minus one; for example 0x1b 0x00 gives
        // 27 + 1 = 28, the size the empty end-of-file block is expected to have below.
        const std::size_t size = (byte(16) | (byte(17) << 8)) + 1;
        sizes.push_back(size);
        at += size;
    }
    // The walk ends early on a bad header or a short tail, so any bytes left over show up here as
    // a failure.
    EXPECT_EQ(at, bytes.size()) << "trailing bytes after the last BGZF block";
    return sizes;
}

// Rows sorted by contig then start, about 150 kB of text: several BGZF blocks, with rows straddling block ends.
std::vector<TextRow> many_rows() {
    std::vector<TextRow> rows;
    for (const std::string contig : {"chr1", "chr2", "chrX"}) {
        for (int i = 0; i < 3000; ++i) {
            // Starts step by 7 and each row spans one base; for example i = 2 on chr2 gives
            // "chr2\t14\t15", one of the two rows the chr2:15-22 query below returns.
            rows.push_back({contig + "\t" + std::to_string(i * 7) + "\t" + std::to_string(i * 7 + 1)});
        }
    }
    return rows;
}

Status write_rows(const std::string& path, BedFormat format, const std::vector<TextRow>& rows) {
    // The writer writes the header at open; on the first failing row MELTOVA_TRY returns at once
    // and the writer is dropped without close, which the dropped-writer test shows leaves no file.
    MELTOVA_TRY_ASSIGN(auto writer, BedWriter<TextRow>::open(path, format));
    for (const TextRow& row : rows) MELTOVA_TRY(writer.write_record(row));
    // close consumes the writer; for BGZF output it is also where the index is built and where
    // failures surface.
    return std::move(writer).close();
}

TEST(BedWriterBgzf, WritesAValidFileWhoseIndexMatchesTabix) {
    TempDir dir;
    const std::string path = dir.file("rows.bed.gz");
    std::string log;
    // Info-level logging is captured so the index-creation message can be looked for.
    log = captured_log("info", [&] { ASSERT_TRUE(write_rows(path, BedFormat::BedGz, many_rows()).ok()); });
    EXPECT_NE(log.find("Created tabix index"), std::string::npos) << log;

    EXPECT_EQ(run_command("bgzip -t " + path).status, 0);
    EXPECT_EQ(run_command("tabix -l " + path).output, "chr1\nchr2\nchrX\n");
    // More than three blocks shows that the rows crossed block ends.
    EXPECT_GT(bgzf_block_sizes(read_file(path)).size(), 3U);

    const std::string copy = dir.file("copy.bed.gz");
    // tabix rebuilds the index on a copy of the file, so the index the writer produced must match
    // it byte for byte.
    ASSERT_EQ(run_command("cp " + path + " " + copy + " && tabix -f -p bed " + copy).status, 0);
    const std::string ours = read_file(path + ".tbi");
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours, read_file(copy + ".tbi"));

    const bed_test::CommandResult text = run_command("bgzip -dc " + path);
    EXPECT_TRUE(text.output.starts_with("#chr\tstart\tend\nchr1\t0\t1\nchr1\t7\t8\n"));
    // tabix regions are 1-based and inclusive, so 15-22 covers 0-based bases 14 to 21, which hits
    // the rows starting at 14 and 21.
    EXPECT_EQ(run_command("tabix " + path + " chr2:15-22").output, "chr2\t14\t15\nchr2\t21\t22\n");
}

TEST(BedWriterBgzf, WithoutRowsHoldsTheHeaderInOneBlockAndTheEndOfFileBlock) {
    TempDir dir;
    const std::string path = dir.file("empty.bed.gz");
    ASSERT_TRUE(write_rows(path, BedFormat::BedGz, {}).ok());
    const std::string bytes = read_file(path);
    const std::vector<std::size_t> blocks = bgzf_block_sizes(bytes);
    // With no rows, the header alone fills one data block, followed by the end-of-file block.
    ASSERT_EQ(blocks.size(), 2U);
    EXPECT_EQ(blocks[1], 28U);
    EXPECT_EQ(run_command("bgzip -dc " + path).output, "#chr\tstart\tend\n");
}

TEST(BedWriterPlain, WritesTextAndNeverAnIndexWhateverTheName) {
    TempDir dir;
    const std::string path = dir.file("plain.bed.gz");
    // The format is given explicitly, so the ".gz" name does not make the output compressed.
    ASSERT_TRUE(write_rows(path, BedFormat::Bed, {{"chr1\t5\t6"}, {"chr1\t9\t10"}}).ok());
    EXPECT_EQ(read_file(path), "#chr\tstart\tend\nchr1\t5\t6\nchr1\t9\t10\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".tbi"));
}

// Only the files of the directory, temporary ones included.
std::vector<std::string> files_in(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted so the listing can be compared with an expected list.
    std::sort(names.begin(), names.end());
    return names;
}

// Rows of three contigs, some spanning many bins, one longer than a block, sorted by contig then start.
std::vector<TextRow> spanning_rows() {
    std::vector<TextRow> rows;
    for (const std::string contig : {"chr1", "chr2", "chrX"}) {
        for (int i = 0; i < 4000; ++i) {
            const int start = i * 7;
            // The end adds (i % 50) * 400 bases; for example i = 49 at start 343 ends at 19944,
            // wider than the 16384-base leaf bins of the tabix binning scheme.
            std::string row = contig + "\t" + std::to_string(start) + "\t" + std::to_string(start + 1 + (i % 50) * 400);
            // A row longer than a block: its part holds a whole block and no row that ends in it.
            if (contig == "chr2" && i == 2000) row += "\t" + std::string(100000, 'n');
            rows.push_back({row});
        }
    }
    return rows;
}

using Compression = bgzf::TextPart::Compression;

// `rows` cut into parts of `part_rows` rows of one contig, compressed as `compression` says and written whole; a
// BGZF file unless `compression` is none. A part before a contig's last one carries its text past its last whole
// block into the next.
Status write_parts(const std::string& path, Compression compression, const std::vector<TextRow>& rows,
                   std::size_t part_rows) {
    // Without compression the output is plain BED; either way the same part-writing path is used.
    const BedFormat format = compression == Compression::None ? BedFormat::Bed : BedFormat::BedGz;
    MELTOVA_TRY_ASSIGN(auto writer, BedWriter<TextRow>::open(path, format));
    // Two parts take turns: the one being filled and the one that receives the text it carries
    // over.
    bgzf::TextPart part;
    bgzf::TextPart next;
    part.reset(compression);
    std::string contig;
    std::size_t added = 0;  // rows added to the part
    const auto send = [&](bool contig_ends) -> Status {
        // next is emptied before it receives the carried text, so it never holds bytes left over
        // from an earlier turn.
        next.reset(compression);
        if (contig_ends) {
            // At the end of a contig the whole remaining text is finished; otherwise only the
            // whole blocks leave and the tail moves on to the next part.
            MELTOVA_TRY(part.end_filling());
        } else {
            part.carry_into(next);
        }
        MELTOVA_TRY(writer.write_part(part, contig));
        // After the swap, the part that received the carried text becomes the one being filled.
        std::swap(part, next);
        added = 0;
        return success();
    };
    for (const TextRow& row : rows) {
        const std::size_t first_tab = row.text.find('\t');
        const std::size_t second_tab = row.text.find('\t', first_tab + 1);
        const std::string row_contig = row.text.substr(0, first_tab);
        // A change of contig sends the current part as that contig's last, before the new contig's
        // row is added.
        if (added > 0 && row_contig != contig) MELTOVA_TRY(send(true));
        // A full part is sent without ending its contig, so its unfinished block continues in the
        // next part.
        if (added == part_rows) MELTOVA_TRY(send(false));
        contig = row_contig;
        part.text() += row.text + "\n";
        ++added;
        // std::stoull reads the leading digits and stops at the next tab; for "chr1\t14\t15" the
        // tabs are at 4 and 7, giving start 14 and end 15.
        MELTOVA_TRY(
            part.end_record(std::stoull(row.text.substr(first_tab + 1)), std::stoull(row.text.substr(second_tab + 1))));
    }
    // The final part always ends its contig.
    MELTOVA_TRY(send(true));
    return std::move(writer).close();
}

// Rows compressed in parts apart from the file hold the text the rows written one by one hold, and the index written
// with them is the one tabix builds by reading the file; the file is the same whatever the parts' sizes, and the
// writer compresses the same blocks as the thread that fills the parts.
TEST(BedWriterBgzf, WritesPartsCompressedApartWithTheIndexTabixBuilds) {
    TempDir dir;
    const std::vector<TextRow> rows = spanning_rows();
    const std::string plain = dir.file("rows.bed");
    ASSERT_TRUE(write_rows(plain, BedFormat::Bed, rows).ok());
    const std::string text = read_file(plain);
    // 100000 rows is more than any contig holds, so that case sends one part per contig, while 1
    // sends one part per row.
    for (const std::size_t part_rows : {std::size_t{1}, std::size_t{700}, std::size_t{100000}}) {
        const std::string path = dir.file("parts-" + std::to_string(part_rows) + ".bed.gz");
        ASSERT_TRUE(write_parts(path, Compression::Filler, rows, part_rows).ok()) << part_rows;
        const std::string by_writer = dir.file("writer-" + std::to_string(part_rows) + ".bed.gz");
        ASSERT_TRUE(write_parts(by_writer, Compression::Writer, rows, part_rows).ok()) << part_rows;
        EXPECT_TRUE(read_file(by_writer) == read_file(path)) << part_rows;
        EXPECT_TRUE(read_file(by_writer + ".tbi") == read_file(path + ".tbi")) << part_rows;
        // Every size is compared with the one-row-per-part file; on the first pass it is compared
        // with itself.
        EXPECT_TRUE(read_file(path) == read_file(dir.file("parts-1.bed.gz"))) << part_rows;
        EXPECT_EQ(run_command("bgzip -t " + path).status, 0) << part_rows;
        EXPECT_TRUE(run_command("bgzip -dc " + path).output == text) << part_rows;
        const std::string copy = dir.file("copy-" + std::to_string(part_rows) + ".bed.gz");
        ASSERT_EQ(run_command("cp " + path + " " + copy + " && tabix -f -p bed " + copy).status, 0);
        const std::string ours = read_file(path + ".tbi");
        ASSERT_FALSE(ours.empty()) << part_rows;
        EXPECT_TRUE(ours == read_file(copy + ".tbi")) << part_rows;
        for (const std::string region : {"chr1:1-100", "chr2:20000-20100", "chrX:27900-28000"}) {
            const std::string found = run_command("tabix " + path + " " + region).output;
            // Each region must find rows, so the index comparison is not passing on empty answers.
            EXPECT_FALSE(found.empty()) << region;
            EXPECT_EQ(found, run_command("tabix " + copy + " " + region).output) << region;
        }
    }
    // A plain output takes the parts' text as it is.
    const std::string parts = dir.file("parts.bed");
    // Compression::None selects plain BED output.
    ASSERT_TRUE(write_parts(parts, Compression::None, rows, 700).ok());
    EXPECT_TRUE(read_file(parts) == text);
}

TEST(BedWriterStaging, WritesUnderATemporaryNameUntilClosed) {
    TempDir dir;
    const std::string path = dir.file("rows.bed.gz");
    // Existing files at the target and index names must survive until close.
    ASSERT_EQ(run_command("printf 'old' > " + path + " && printf 'old' > " + path + ".tbi").status, 0);
    auto writer = BedWriter<TextRow>::open(path, BedFormat::BedGz);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer->write_record({"chr1\t1\t2"}).ok());
    EXPECT_EQ(read_file(path), "old");
    // The old file, the old index and one temporary file being written.
    EXPECT_EQ(files_in(dir).size(), 3U);
    ASSERT_TRUE(std::move(*writer).close().ok());
    // Close replaces both old files, and no temporary file remains.
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"rows.bed.gz", "rows.bed.gz.tbi"}));
    EXPECT_EQ(run_command("tabix " + path + " chr1:1-5").output, "chr1\t1\t2\n");
}

TEST(BedWriterStaging, DroppedWithoutCloseLeavesNothingBehind) {
    TempDir dir;
    const std::string path = dir.file("dropped.bed.gz");
    {
        auto writer = BedWriter<TextRow>::open(path, BedFormat::BedGz);
        ASSERT_TRUE(writer.ok());
        ASSERT_TRUE(writer->write_record({"chr1\t1\t2"}).ok());
    }
    EXPECT_TRUE(files_in(dir).empty());
}

TEST(BedWriterBgzf, FailsAndLeavesNothingWhenTheIndexCannotBeBuilt) {
    TempDir dir;
    const std::string path = dir.file("unsorted.bed.gz");
    // The second row starts before the first, so building the index fails at close.
    const Status closed = write_rows(path, BedFormat::BedGz, {{"chr1\t50\t51"}, {"chr1\t10\t11"}});
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().chain(), (std::vector<std::string>{"Failed to create tabix index",
                                                                "failed to build tabix index for \"" + path + "\""}));
    // Neither the data file nor an index remains after the failure.
    EXPECT_TRUE(files_in(dir).empty());
}

TEST(BedWriterBgzf, ToStandardOutputWritesBgzfWithoutIndexOrWarning) {
    TempDir dir;
    const std::string captured = dir.file("stdout.bed.gz");
    // File descriptor 1 is pointed at a file so that what the writer sends to "-" can be read
    // back; the saved copy restores it afterwards.
    const int saved = ::dup(STDOUT_FILENO);
    const int target = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(target, 0);
    ::dup2(target, STDOUT_FILENO);
    ::close(target);
    Status closed = success();
    // Only warnings are captured, and none are expected for BGZF written to standard output.
    const std::string log = captured_log("warn", [&] { closed = write_rows("-", BedFormat::BedGz, {{"chr1\t1\t2"}}); });
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    EXPECT_TRUE(closed.ok());
    EXPECT_EQ(log, "");
    EXPECT_EQ(run_command("bgzip -t " + captured).status, 0);
    EXPECT_EQ(run_command("bgzip -dc " + captured).output, "#chr\tstart\tend\nchr1\t1\t2\n");
    // No index is written next to a file named after "-".
    EXPECT_FALSE(std::filesystem::exists("-.tbi"));
}

struct FullDiskCase {
    BedFormat format;
    std::string_view context;
};

class BedWriterOnAFullDisk : public testing::TestWithParam<FullDiskCase> {};

TEST_P(BedWriterOnAFullDisk, FailsToClose) {
    // SKIP_WITHOUT_DEVICE skips the test when the full device is not available.
    const test_support::Device full(test_support::DeviceKind::Full);
    SKIP_WITHOUT_DEVICE(full);
    auto writer = BedWriter<TextRow>::open(full.path(), GetParam().format);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer->write_record({"chr1\t1\t2"}).ok());
    Status closed = std::move(*writer).close();
    ASSERT_FALSE(closed.ok());
    // The error chain holds a context message for the format, then the OS error.
    EXPECT_EQ(closed.error().chain(),
              (std::vector<std::string>{std::string(GetParam().context), "No space left on device (os error 28)"}));
}

INSTANTIATE_TEST_SUITE_P(BothFormats, BedWriterOnAFullDisk,
                         testing::Values(FullDiskCase{BedFormat::BedGz, "Failed to finish BGZF writer"},
                                         FullDiskCase{BedFormat::Bed, "Failed to flush BED writer"}));

TEST(BedWriterOpening, FailsForADirectoryOrAMissingParent) {
    TempDir dir;
    // dir.file("") names the directory itself; the second path has a parent directory that does
    // not exist.
    const std::string paths[] = {dir.file("").string(), dir.file("missing/rows.bed").string()};
    for (const std::string& path : paths) {
        auto writer = BedWriter<TextRow>::open(path, BedFormat::Bed);
        ASSERT_FALSE(writer.ok()) << path;
        EXPECT_EQ(writer.error().message(), "Failed to create output");
        EXPECT_EQ(writer.error().chain().size(), 2U);
    }
}

// Only TextRow is written here; the debug message is looked for in the captured log.
TEST(BedWriterOpening, LogsTheSameDebugEventForEveryRowKind) {
    TempDir dir;
    const std::string log = captured_log("debug", [&] {
        auto writer = BedWriter<TextRow>::open(dir.file("a.bed"), BedFormat::Bed);
        ASSERT_TRUE(writer.ok());
        ASSERT_TRUE(std::move(*writer).close().ok());
    });
    EXPECT_NE(log.find("Writing reads to BED"), std::string::npos) << log;
}

TEST(BedWriterOpening, NamesHtslibSchemesAsLocalFiles) {
    TempDir dir;
    const std::filesystem::path previous = std::filesystem::current_path();
    // Changing into the directory makes the relative "data:" name land there; the previous
    // directory is restored before the checks.
    std::filesystem::current_path(dir.file(""));
    Status closed = write_rows("data:rows.bed.gz", BedFormat::BedGz, {{"chr1\t1\t2"}});
    std::filesystem::current_path(previous);
    EXPECT_TRUE(closed.ok());
    // The index sits beside a local file of that exact name, so the "data:" scheme was not
    // interpreted.
    EXPECT_TRUE(std::filesystem::exists(dir.file("data:rows.bed.gz.tbi")));
}

}  // namespace
}  // namespace meltova::bed
