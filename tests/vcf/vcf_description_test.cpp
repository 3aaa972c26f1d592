/*
 * Checks the Markdown field reference that `Record::description()` renders. `markdown()` renders
 * it into an in-memory `VectorSink`, and `rows_after` picks out the body rows of each table from
 * the split lines. The first test pins the whole layout: title, a line on the specification
 * followed, and three tables (filters, info fields, format fields) with 13, 23 and 6 rows, no
 * blank lines and a closing newline. It also pins sample rows from each table. The second test
 * gives a sink that fails after its first write, and expects the renderer to return that sink's
 * error unchanged.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vcf/record.hpp"
#include "vcf_test_support.hpp"

namespace meltova::vcf_record {
namespace {

std::string markdown() {
    mpk::VectorSink sink;
    // `EXPECT_TRUE` rather than `ASSERT_TRUE`, because gtest's fatal assertions only compile in
    // functions returning void; after a failed render the bytes written so far are still returned.
    EXPECT_TRUE(Record::description().to_markdown(sink).ok());
    // The sink's byte buffer is copied into a string so that the tests can compare whole lines.
    return std::string(sink.bytes().begin(), sink.bytes().end());
}

// The row lines below the table head that starts at `head`.
std::vector<std::string> rows_after(const std::vector<std::string>& lines, const std::string& title) {
    std::vector<std::string> rows;
    // The heading is found by an exact, whole-line match, so a title absent from the page gives no
    // rows rather than a failure here.
    auto it = std::find(lines.begin(), lines.end(), title);
    if (it == lines.end()) return rows;
    // Skips the heading, the column head and the `| -- |` separator, then takes lines while they
    // start with `| **` (`rfind` at 0 is a starts-with test). The next `## ` heading or the end of
    // the page stops it.
    for (it += 3; it != lines.end() && it->rfind("| **", 0) == 0; ++it) rows.push_back(*it);
    return rows;
}

TEST(FieldDocumentation, ListsEveryFilterInfoAndFormatFieldOnce) {
    const std::string page = markdown();
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.back(), '\n');
    const auto lines = vcf_testing::lines_of(page);
    EXPECT_EQ(lines[0], "# VCF Fields");
    EXPECT_EQ(
        lines[1],
        "Meltova's output follows the [VCFv4.5 specification](https://samtools.github.io/hts-specs/VCFv4.5.pdf).");
    EXPECT_EQ(lines[2], "## Filters");
    EXPECT_EQ(lines[3], "| Name | Description |");
    EXPECT_EQ(lines[4], "| -- | -- |");
    // A blank line would also cut a table short in `rows_after`, so the row counts below rely on
    // this too.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), std::string()), lines.end()) << "no blank lines";

    const auto filters = rows_after(lines, "## Filters");
    const auto infos = rows_after(lines, "## Info Fields");
    const auto formats = rows_after(lines, "## Format Fields");
    ASSERT_EQ(filters.size(), 13u);
    ASSERT_EQ(infos.size(), 23u);
    ASSERT_EQ(formats.size(), 6u);
    // Counts 53 lines: title, specification line, Filters heading, column head and separator (3 +
    // 2), then each table's rows plus three lines of heading, head and separator for the two later
    // tables.
    EXPECT_EQ(lines.size(), 3 + 2 + 13 + 3 + 23 + 3 + 6u);

    EXPECT_EQ(filters[0], "| **`PASS`** | All filters pass |");
    EXPECT_EQ(filters[1], "| **`lowDp`** | Low read depth |");
    EXPECT_EQ(filters[12], "| **`low_ml_score`** | Machine Learning module prediction below threshold |");
    // Both later tables share this five-column head; the filters table has only two columns.
    const std::string head = "| Name | Description | VCF Type | Value Type | Occurance |";
    for (const char* title : {"## Info Fields", "## Format Fields"}) {
        const auto at = std::find(lines.begin(), lines.end(), title);
        ASSERT_NE(at, lines.end());
        EXPECT_EQ(*(at + 1), head);
        EXPECT_EQ(*(at + 2), "| -- | -- | -- | -- | -- |");
    }
    EXPECT_EQ(infos[0], "| **`AD`** | Total read depth for each allele | `Integer` | `size_t` | R |");
    EXPECT_EQ(infos[6], "| **`AS_SB_OT`** | OT counts per allele | `Integer` | `uint32_t` | R |");
    EXPECT_EQ(infos[7], "| **`AS_SB_OB`** | OB counts per allele | `Integer` | `uint32_t` | R |");
    EXPECT_EQ(infos[8],
              "| **`SC5`** | 5-base sequence context centered on the variant position | `String` | `string` | 1 |");
    // Only the name cell is compared here (19 characters covers `| **`AS_SS_BQ_OT`**`), leaving
    // the rest of those rows unchecked.
    EXPECT_EQ(infos[12].substr(0, 19), "| **`AS_SS_BQ_OT`**");
    EXPECT_EQ(infos[15].substr(0, 19), "| **`AS_SS_MQ_OB`**");
    EXPECT_EQ(infos[17],
              "| **`ENT100`** | Shannon entropy of 100bp sequence context around variant position. Value range (0..2) "
              "| `Float` | `double` | 1 |");
    EXPECT_EQ(infos[20],
              "| **`M5mC_Strands`** | Number of reads that are evidence for unmodified, modified, no SNP, snp | "
              "`Integer` | `uint32_t` | 4 |");
    EXPECT_EQ(infos[21], "| **`CPG`** | Is this a CpG site? | `Flag` | `bool` | 0 |");
    EXPECT_EQ(formats[0], "| **`GT`** | Genotype | `String` | `GenotypeAllele` | 1 |");
    EXPECT_EQ(formats[1], "| **`GL`** | Genotype likelihoods, Phred-scaled | `Float` | `optional<Phred>` | G |");
    EXPECT_EQ(formats[4], "| **`M5mC`** | Methylation level at CpG sites | `Float` | `optional<double>` | M |");
    EXPECT_EQ(formats[5],
              "| **`ML`** | Prediction of methylation/variant likelihood by meltova's machine learning model | "
              "`Float` | `double` | A |");
}

// Takes the first write and fails every later one.
class FailingAfterFirstWrite final : public mpk::ByteSink {
  public:
    // `writes_++ > 0` tests the count before raising it, so only the first call, which sees 0,
    // stores its bytes; each later call returns the "disk full" report.
    Status write(std::span<const std::uint8_t> bytes) override {
        if (writes_++ > 0) return Report("disk full");
        text.append(bytes.begin(), bytes.end());
        return success();
    }
    Status flush() override { return success(); }

    // Holds only what the accepted first write delivered.
    std::string text;

  private:
    int writes_ = 0;
};

TEST(FieldDocumentation, StopsAtAFailedWriteAndReturnsTheOutputsError) {
    FailingAfterFirstWrite sink;
    const Status status = Record::description().to_markdown(sink);
    ASSERT_FALSE(status.ok());
    // A chain of exactly one message shows that the renderer adds no context of its own around the
    // sink's error.
    EXPECT_EQ(status.error().chain(), std::vector<std::string>{"disk full"});
    // The first write carried exactly the title line with its newline, so the page reaches the
    // sink one line per write.
    EXPECT_EQ(sink.text, "# VCF Fields\n");
}

}  // namespace
}  // namespace meltova::vcf_record
