// The lines of a segment's rows against the per-read BED writer of single rows.
#include "call_reads/per_read_lines.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bed/writer/bed_writer.hpp"
#include "support/command.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace meltova::call_reads {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A paired read of 150 bases at `start`. Its read_id includes the start, so the rows stay
// distinct.
bed::PerRead typical(std::uint64_t start) {
    bed::PerRead row;
    row.chr = "chr1";
    row.start = start;
    row.end = start + 150;
    row.read_id = "read/" + std::to_string(start);
    row.mapq = 60;
    row.insert_size = 310;
    row.read_length = 150;
    row.flag = 83;
    row.num_cpg = 3;
    row.num_mod = 1;
    row.mod_cpgs = {4};
    row.unmod_cpgs = {17, 120};
    row.mod_denovos = {33};
    return row;
}

// Puts every numeric field at or near its largest value to test the widest number text. An index
// cannot hold these positions, so the case is written as plain BED only.
bed::PerRead extreme() {
    bed::PerRead row;
    row.chr = "a_rather_long_contig_name_of_an_assembly";
    row.start = kMax - 1;
    row.end = kMax;
    row.mapq = 255;
    row.insert_size = kMax;
    row.read_length = kMax;
    row.flag = 0xFFFF;
    row.num_cpg = 0xFFFF;
    row.num_mod = kMax;
    row.snp_cpgs = {0, kMax};
    row.unmod_denovos = {kMax, 0, kMax};
    return row;
}

// A row whose line alone is longer than a block.
bed::PerRead long_lists(std::uint64_t start) {
    bed::PerRead row = typical(start);
    // kMax - i has 20 digits, so 4000 of them fill about 84,000 characters by themselves, with the
    // de novo list added on top. That is well over the 64 KiB one BGZF block holds.
    for (std::uint64_t i = 0; i < 4000; ++i) {
        row.mod_cpgs.push_back(kMax - i);
        row.unmod_denovos.push_back(i * 1000003);
    }
    return row;
}

// The text of `rows` written one by one, and written as one segment's lines (decompressed for `format` BGZF).
std::pair<std::string, std::string> written(const std::vector<bed::PerRead>& rows, bed::BedFormat format,
                                            std::uint64_t& appended) {
    // Writes the same rows twice: once row by row through the BED writer as plain text, and once
    // through PerReadLines as one segment handed to a writer in `format`. `appended` receives the
    // row count PerReadLines reports.
    const test_support::TempDir dir;
    const std::string single = dir.file("single.bed").string();
    const std::string whole = dir.file("whole.bed").string();
    auto rows_writer = bed::BedWriter<bed::PerRead>::open(single, bed::BedFormat::Bed);
    auto segment_writer = bed::BedWriter<bed::PerRead>::open(whole, format);
    EXPECT_TRUE(rows_writer.ok() && segment_writer.ok());
    PerReadLines segment;
    // BGZF output asks for Filler compression and plain output for none.
    segment.start("chr1", format == bed::BedFormat::BedGz ? bgzf::TextPart::Compression::Filler
                                                          : bgzf::TextPart::Compression::None);
    for (const bed::PerRead& row : rows) {
        EXPECT_TRUE(rows_writer->write_record(row).ok());
        EXPECT_TRUE(segment.append(row).ok());
    }
    EXPECT_TRUE(segment.finish().ok());
    appended = segment.rows();
    // The finished part is written with the contig name given to start().
    EXPECT_TRUE(segment_writer->write_part(segment.part(), segment.contig().view()).ok());
    // Both writers are closed before the files are read, so their text is complete on disk.
    EXPECT_TRUE(std::move(*rows_writer).close().ok());
    EXPECT_TRUE(std::move(*segment_writer).close().ok());
    const std::string text = format == bed::BedFormat::BedGz ? test_support::run_command("bgzip -dc " + whole).output
                                                             : test_support::read_file(whole);
    return {test_support::read_file(single), text};
}

// Positions i * 7 keep the 3000 rows sorted for the index, and row 1500 carries the oversized
// lists.
TEST(PerReadLinesText, WritesTheBytesOfTheRowsWrittenOneByOne) {
    std::vector<bed::PerRead> many;
    // Enough lines to fill several blocks, with a line longer than a block between them; rows sorted, as an index
    // needs them.
    for (std::uint64_t i = 0; i < 3000; ++i) many.push_back(i == 1500 ? long_lists(i * 7) : typical(i * 7));
    const struct {
        const char* what;
        std::vector<bed::PerRead> rows;
        bool indexable = true;  // positions an index can hold
    } cases[] = {
        {"no rows", {}},
        {"an empty row", {bed::PerRead{}}},
        {"a typical row", {typical(100)}},
        {"the largest numbers", {extreme(), typical(5)}, false},
        {"a line longer than a block", {typical(1), long_lists(2), typical(3)}},
        {"many blocks", many},
    };
    for (const auto& c : cases) {
        for (const bed::BedFormat format : {bed::BedFormat::Bed, bed::BedFormat::BedGz}) {
            // An index cannot hold the extreme row's positions, so that case runs as plain BED
            // only.
            if (format == bed::BedFormat::BedGz && !c.indexable) continue;
            std::uint64_t appended = 0;
            const auto [single, whole] = written(c.rows, format, appended);
            EXPECT_EQ(appended, c.rows.size()) << c.what;
            // Sizes are compared first, then the text with EXPECT_TRUE, which on failure does not
            // print these very long strings.
            EXPECT_EQ(whole.size(), single.size()) << c.what;
            EXPECT_TRUE(whole == single) << c.what;
        }
    }
}

}  // namespace
}  // namespace meltova::call_reads
