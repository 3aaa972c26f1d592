/*
 * Checks that Meltova1BedFormat::from_vcf turns each VCF record into the expected BED row,
 * nothing, or error chain, and that reading the same records as BCF gives the same results. The
 * fixture writes kHeader plus every case record to a VCF and converts it to BCF with bcftools.
 * outcomes reads a file record by record and maps each from_vcf result to one string through
 * outcome. The cases table is the shared source: the setup writes its records in order, and the
 * tests compare against its expectations by index.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <htslib/vcf.h>

#include "bed/meltova1/meltova1_bed_format.hpp"
#include "bed/writer/bed_writer.hpp"
#include "bed_test_support.hpp"
#include "utils/hts_handles.hpp"

namespace meltova::bed {
namespace {

using bed_test::lines_of;
using bed_test::read_file;
using bed_test::run_command;
using bed_test::TempDir;

// Declares every INFO and FORMAT key the case records use, so htslib parses them with the declared
// types and counts.
constexpr std::string_view kHeader =
    "##fileformat=VCFv4.2\n"
    "##FILTER=<ID=PASS,Description=\"All filters passed\">\n"
    "##FILTER=<ID=LowQual,Description=\"Low quality\">\n"
    "##contig=<ID=chr1,length=100000>\n"
    "##INFO=<ID=DP,Number=1,Type=Integer,Description=\"Depth\">\n"
    "##INFO=<ID=M5mC_Strands,Number=4,Type=Integer,Description=\"Strand counts\">\n"
    "##INFO=<ID=CPG,Number=0,Type=Flag,Description=\"CpG\">\n"
    "##INFO=<ID=CPGnovo,Number=0,Type=Flag,Description=\"De novo CpG\">\n"
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
    "##FORMAT=<ID=GL,Number=G,Type=Float,Description=\"Likelihood\">\n"
    "##FORMAT=<ID=GC,Number=G,Type=Float,Description=\"Confidence\">\n"
    "##FORMAT=<ID=M5mC,Number=M,Type=Float,Description=\"Methylation\">\n"
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tsample\n";

// One row of the table: a tab-separated VCF data line and what from_vcf must give for it.
struct VcfCase {
    std::string record;    // the data line
    std::string expected;  // the row, "none", or the error chain joined by " | "
};

// The file's record order follows this table, so outcome index i belongs to cases()[i]. Later
// tests rely on fixed positions, such as 12 and 13 for the records at 1046 and 1047. The expected
// rows show POS 1001 becoming start 1000 and end 1001, and beta 0.734 printed as 0.73.
const std::vector<VcfCase>& cases() {
    static const std::vector<VcfCase> table = {
        {"chr1\t1001\t.\tC\tT\t30\tPASS\tDP=14;M5mC_Strands=5,9,0,0;CPG\tGT:GL:GC:M5mC\t0/0:12.7:30:0.734",
         "chr1\t1000\t1001\t.\t0.73\t+\t5\t9\t0\t0\t14\tC/C\t12\t30\tREF"},
        {"chr1\t1010\t.\tA\tC\t30\tLowQual\tDP=5;M5mC_Strands=1,1,0,0;CPGnovo\tGT:M5mC\t0/1:0.5", "none"},
        {"chr1\t1011\t.\tA\tC\t30\tLowQual\tDP=5;M5mC_Strands=1,1,0,0;CPG\tGT:M5mC\t0/1:0.5",
         "chr1\t1010\t1011\t.\t0.50\t-\t1\t1\t0\t0\t5\tA/C\t0\t0\tREF"},
        {"chr1\t1012\t.\tA\tC\t30\tPASS\tDP=5;M5mC_Strands=1,1,0,0;CPGnovo\tGT:M5mC\t0/1:0.25,0.5",
         "chr1\t1011\t1012\t.\t0.25\t+\t1\t1\t0\t0\t5\tA/C\t0\t0\tNEW"},
        {"chr1\t1020\t.\tG\tA\t30\t.\tDP=3;M5mC_Strands=0,0,3,0;CPG\tGT\t0/0",
         "chr1\t1019\t1020\t.\t0.00\t-\t0\t0\t3\t0\t3\tG/G\t0\t0\tREF"},
        {"chr1\t1030\t.\tC\tT\t30\tPASS\tDP=8;M5mC_Strands=2,2,2,2;CPG\tGT:GL:GC:M5mC\t0/1:-3:250:0.9",
         "chr1\t1029\t1030\t.\t0.00\t+\t2\t2\t2\t2\t8\tC/T\t0\t99\tREF"},
        {"chr1\t1040\t.\tC\t.\t30\tPASS\tDP=8;M5mC_Strands=2,2,2,2;CPG\tGT:M5mC\t0/0:.",
         "Beta value out of range | the FORMAT M5mC value of the record at chr1:1040 is missing (\".\")"},
        {"chr1\t1041\t.\tC\t.\t30\tPASS\tDP=8;M5mC_Strands=2,2,2;CPG\tGT\t0/0",
         "Failed to read methylation evidence strand info | field has invalid length"},
        {"chr1\t1042\t.\tC\t.\t30\tPASS\tDP=8;CPG\tGT\t0/0",
         "Failed to read methylation evidence strand info | field not set"},
        {"chr1\t1043\t.\tC\t.\t30\tPASS\tDP=8;M5mC_Strands=2,-2,2,2;CPG\tGT\t0/0",
         "Failed to read methylation evidence strand info | field has a missing or negative count"},
        {"chr1\t1044\t.\tC\t.\t30\tPASS\tDP=8;M5mC_Strands=2,.,2,2;CPG\tGT\t0/0",
         "Failed to read methylation evidence strand info | field has a missing or negative count"},
        {"chr1\t1045\t.\tC\t.\t30\tPASS\tDP=-5;M5mC_Strands=2,2,2,2;CPG\tGT\t0/0",
         "Could not fetch read depth from record | the read depth -5 is negative"},
        {"chr1\t1046\t.\tC\t.\t30\tPASS\tM5mC_Strands=2,2,2,2;CPG\tGT\t0/0", "none"},
        {"chr1\t1047\t.\tC\t.\t30\tPASS\tDP=.;M5mC_Strands=2,2,2,2;CPG\tGT\t0/0", "none"},
        {"chr1\t1048\t.\tC\tT\t30\tPASS\tDP=4;M5mC_Strands=2,2,0,0;CPG\tGT:M5mC\t./.:0.6",
         "chr1\t1047\t1048\t.\t0.60\t+\t2\t2\t0\t0\t4\tC/C\t0\t0\tREF"},
        {"chr1\t1049\t.\tC\tT\t30\tPASS\tDP=4;M5mC_Strands=2,2,0,0;CPG\tGT:M5mC\t0/0:1.5",
         "Beta value out of range | the FORMAT M5mC value 1.5 of the record at chr1:1049 is not in [0, 1]"},
        {"chr1\t1050\t.\tG\tGA,C\t30\tPASS\tDP=4;M5mC_Strands=2,2,0,0;CPGnovo\tGT:GL:GC\t1/2:5.5:7.9",
         "chr1\t1049\t1050\t.\t0.00\t+\t2\t2\t0\t0\t4\tN/C\t5\t7\tNEW"},
        {"chr1\t1051\t.\tT\tA\t30\tPASS\tDP=4;M5mC_Strands=2,2,0,0\tGT\t0/1", "none"},
    };
    return table;
}

// Turns a from_vcf result into one comparable string. An error becomes its message chain joined by
// " | ", an empty optional becomes "none", and a record becomes the text BedWriter writes for it.
std::string outcome(const Result<std::optional<Meltova1BedFormat>>& result) {
    if (!result.ok()) {
        std::string text;
        // The separator goes in only before the second and later messages, so a single message has
        // no " | ".
        for (const std::string& message : result.error().chain()) text += (text.empty() ? "" : " | ") + message;
        return text;
    }
    if (!result->has_value()) return "none";
    TempDir dir;
    auto writer = BedWriter<Meltova1BedFormat>::open(dir.file("row.bed"), BedFormat::Bed);
    EXPECT_TRUE(writer.ok());
    EXPECT_TRUE(writer->write_record(**result).ok());
    EXPECT_TRUE(std::move(*writer).close().ok());
    // Index 1 skips the first line the writer emits and returns the data row that follows it.
    return lines_of(read_file(dir.file("row.bed")))[1];
}

// The outcome of every record of a VCF or BCF file; `tweak` may change each record before it is read.
template <class Tweak>
std::vector<std::string> outcomes(const std::string& path, const BedRecordsFilterParams& filter, Tweak tweak) {
    std::vector<std::string> out;
    hts::HtsFilePtr file(hts_open(path.c_str(), "r"));
    EXPECT_TRUE(file);
    hts::BcfHdrPtr header(bcf_hdr_read(file.get()));
    EXPECT_TRUE(header);
    hts::Bcf1Ptr record(bcf_init());
    // bcf_read returns 0 for each record read, so the loop ends at end of file or on a read error.
    // The one record buffer is reused for every record.
    while (bcf_read(file.get(), header.get(), record.get()) == 0) {
        // The tweak runs before from_vcf, so a test can rewrite fields in memory without writing a
        // new file.
        tweak(header.get(), record.get());
        out.push_back(outcome(Meltova1BedFormat::from_vcf({header.get(), record.get()}, filter)));
    }
    return out;
}

std::vector<std::string> outcomes(const std::string& path, const BedRecordsFilterParams& filter) {
    // A tweak that does nothing, for reading records exactly as stored.
    return outcomes(path, filter, [](bcf_hdr_t*, bcf1_t*) {});
}

class Meltova1FromVcf : public testing::Test {
  protected:
    // Runs before each test, so both files always hold exactly the cases() records after kHeader.
    void SetUp() override {
        std::string text(kHeader);
        for (const VcfCase& c : cases()) text += c.record + "\n";
        bed_test::write_file(vcf_, text);
        // bcftools writes compressed BCF (-Ob). --no-version keeps it from adding its own header
        // line. If the conversion fails, the test stops here.
        ASSERT_EQ(run_command("bcftools view --no-version -Ob -o " + bcf_ + " " + vcf_).status, 0);
    }

    TempDir dir_;
    std::string vcf_ = dir_.file("calls.vcf");
    std::string bcf_ = dir_.file("calls.bcf");
};

// Compares every VCF outcome with its expectation, then requires the BCF outcomes to match the VCF
// ones exactly.
TEST_F(Meltova1FromVcf, GivesTheSpecifiedRowsAndErrorsForVcfAndBcfAlike) {
    const std::vector<std::string> from_vcf = outcomes(vcf_, {});
    ASSERT_EQ(from_vcf.size(), cases().size());
    // Streams the record line after a failure so the failing case can be found.
    for (std::size_t i = 0; i < cases().size(); ++i) EXPECT_EQ(from_vcf[i], cases()[i].expected) << cases()[i].record;
    EXPECT_EQ(outcomes(bcf_, {}), from_vcf);
}

// Passes true as the first filter field. The records at 1046 (no DP) and 1047 (DP=.), which give
// "none" by default, must then give rows with depth 0.
TEST_F(Meltova1FromVcf, TakesRecordsWithoutCoverageWhenAsked) {
    const std::vector<std::string> rows = outcomes(vcf_, {true});
    EXPECT_EQ(rows[12], "chr1\t1045\t1046\t.\t0.00\t+\t2\t2\t2\t2\t0\tC/C\t0\t0\tREF");
    EXPECT_EQ(rows[13], "chr1\t1046\t1047\t.\t0.00\t+\t2\t2\t2\t2\t0\tC/C\t0\t0\tREF");
}

// Rewrites every record so that GL and GC are stored as int32 instead of float, then expects the
// same outcomes as the VCF.
TEST_F(Meltova1FromVcf, ReadsScoresStoredAsIntegersLikeFloats) {
    // A writer may store whole-number Float values of GL and GC as integers in BCF.
    const auto as_integers = [](bcf_hdr_t* header, bcf1_t* record) {
        for (const char* id : {"GL", "GC"}) {
            float* values = nullptr;
            int count = 0;
            // Returns the number of values, or a negative number when the record has no such
            // field, as in the GT-only records. Only positive counts are rewritten.
            const int n = bcf_get_format_float(header, record, id, &values, &count);
            if (n > 0) {
                std::vector<std::int32_t> integers;
                // The cast truncates, so 12.7 becomes 12 and 7.9 becomes 7. These are the same
                // integers the expected rows show, so outcomes can still equal the float path's.
                for (int i = 0; i < n; ++i) integers.push_back(static_cast<std::int32_t>(values[i]));
                ASSERT_EQ(bcf_update_format_int32(header, record, id, integers.data(), n), 0);
            }
            // htslib allocates values, and it must be freed here whether or not the field existed.
            std::free(values);
        }
    };
    const std::string rewritten = dir_.file("integers.bcf");
    {
        hts::HtsFilePtr in(hts_open(bcf_.c_str(), "r"));
        hts::BcfHdrPtr header(bcf_hdr_read(in.get()));
        // "wb" writes compressed BCF under the unchanged header, so only the FORMAT storage type
        // changes.
        hts::HtsFilePtr out(hts_open(rewritten.c_str(), "wb"));
        ASSERT_EQ(bcf_hdr_write(out.get(), header.get()), 0);
        hts::Bcf1Ptr record(bcf_init());
        while (bcf_read(in.get(), header.get(), record.get()) == 0) {
            as_integers(header.get(), record.get());
            ASSERT_EQ(bcf_write(out.get(), header.get(), record.get()), 0);
        }
    }
    // -H drops the header and -i keeps only the record at 1001, whose GL was 12.7.
    const std::vector<std::string> view = lines_of(run_command("bcftools view -H -i 'POS==1001' " + rewritten).output);
    ASSERT_EQ(view.size(), 1U);
    // Finding "12" where the VCF had 12.7 shows the file really stores integers, so the final
    // comparison is not made against untouched floats.
    EXPECT_NE(view[0].find("0/0:12:30:"), std::string::npos) << view[0];
    EXPECT_EQ(outcomes(rewritten, {}), outcomes(vcf_, {}));
}

}  // namespace
}  // namespace meltova::bed
