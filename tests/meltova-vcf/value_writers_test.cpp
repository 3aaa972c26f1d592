/*
 * Tests the helpers that write INFO and FORMAT values and fixed columns into a BcfLine by building
 * a small htslib header and record, then comparing the VCF text htslib formats from it.
 * RecordUnderTest owns the header, the raw record and the BcfLine. Each test writes through bcf(),
 * and line() or text() installs the line into the record before formatting it. The cases cover
 * converting sizes to 32-bit integers, float lists with NaN, flags, unknown identifiers, genotype
 * encoding and whole-number Phred values.
 */
#include "meltova-vcf/value_writers.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <htslib/kstring.h>

#include "meltova-vcf/fixed_fields.hpp"
#include "utils/hts_handles.hpp"

namespace meltova::vcf {
namespace {

// A header with a few fields of each kind and one record on it, shown as its VCF text line.
class RecordUnderTest {
  public:
    RecordUnderTest() : header_(bcf_hdr_init("w")), record_(bcf_init()) {
        // N and F take any count (Number=.), FL is a flag without a value, and Q has one value per
        // genotype (Number=G), so each writer meets a different kind of field.
        for (const char* line : {
                 "##contig=<ID=chr1,length=100>",
                 "##INFO=<ID=N,Number=.,Type=Integer,Description=\"n\">",
                 "##INFO=<ID=F,Number=.,Type=Float,Description=\"f\">",
                 "##INFO=<ID=FL,Number=0,Type=Flag,Description=\"fl\">",
                 "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"g\">",
                 "##FORMAT=<ID=Q,Number=G,Type=Float,Description=\"q\">",
                 "##FORMAT=<ID=D,Number=1,Type=Integer,Description=\"d\">",
             }) {
            bcf_hdr_append(header_.get(), line);
        }
        bcf_hdr_add_sample(header_.get(), "sample");
        // The header must be synced before the BcfLine is built on it, so that every ID appended
        // above is in its dictionaries when a writer looks it up.
        EXPECT_EQ(bcf_hdr_sync(header_.get()), 0);
        // line_ is optional only so that it can be constructed here, after the header is complete.
        line_.emplace(header_.get());
        // Positions are zero-based: 4 is written as POS 5. A nullopt QUAL leaves the QUAL as it
        // was, which shows as 0 on this fresh line.
        const VcfFixedFields fixed{"chr1", 4, {}, "A", {"C"}, std::nullopt};
        EXPECT_TRUE(fixed.write(bcf()).ok());
    }

    BcfLine& bcf() { return *line_; }

    // The VCF text line of what was written so far.
    std::string line() {
        // The record only shows what was written to the BcfLine after install copies it in, so
        // every read goes through here.
        line_->install(record_.get());
        kstring_t text = KS_INITIALIZE;
        vcf_format(header_.get(), record_.get(), &text);
        std::string out(text.s, text.l);
        ks_free(&text);
        // vcf_format ends the line with a newline, which is dropped so tests compare bare columns.
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    // The line without its first five columns: "QUAL FILTER INFO FORMAT sample", the last two "." without FORMAT
    // values.
    std::string text() {
        std::string out = line();
        // Each pass erases up to and including the next tab. Five passes leave
        // "QUAL\tFILTER\tINFO\tFORMAT\tsample". If a tab is missing, npos + 1 wraps to 0 and
        // nothing is erased.
        for (int column = 0; column < 5; ++column) out.erase(0, out.find('\t') + 1);
        return out;
    }

  private:
    hts::BcfHdrPtr header_;
    hts::Bcf1Ptr record_;
    std::optional<BcfLine> line_;
};

TEST(InfoValueWriters, WriteConvertedValuesOrNothingForAnEmptyList) {
    RecordUnderTest record;
    // 2147483647 is the largest value a signed 32-bit integer holds, so it is converted without
    // loss.
    const std::vector<std::size_t> sizes = {0, 2147483647};
    const std::vector<double> floats = {0.5, std::numeric_limits<double>::quiet_NaN()};
    ASSERT_TRUE(write_info_values(record.bcf(), "N", std::span<const std::size_t>(sizes)).ok());
    ASSERT_TRUE(write_info_values(record.bcf(), "F", std::span<const double>(floats)).ok());
    // The NaN float is written and printed by htslib as "nan".
    EXPECT_EQ(record.text(), "0\t.\tN=0,2147483647;F=0.5,nan\t.\t.");

    // Writing an empty list removes a field written before, so INFO goes back to "."; the same
    // holds for F given as RootMeanSquare.
    ASSERT_TRUE(write_info_values(record.bcf(), "N", std::span<const std::size_t>()).ok());
    ASSERT_TRUE(write_info_values(record.bcf(), "F", std::span<const types::RootMeanSquare>()).ok());
    EXPECT_EQ(record.text(), "0\t.\t.\t.\t.");

    const std::vector<types::RootMeanSquare> rms = {{31.25}};
    ASSERT_TRUE(write_info_values(record.bcf(), "F", std::span<const types::RootMeanSquare>(rms)).ok());
    EXPECT_EQ(record.text(), "0\t.\tF=31.25\t.\t.");
}

TEST(InfoValueWriters, RefuseSizesBeyondTheSignedRangeBeforeWritingAnything) {
    RecordUnderTest record;
    // Only the second size, one past the signed 32-bit range, is out of range. The record stays
    // empty, so all values are converted before any is written.
    const std::vector<std::size_t> sizes = {1, 2147483648};
    const Status status = write_info_values(record.bcf(), "N", std::span<const std::size_t>(sizes));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().chain(), std::vector<std::string>{"Failed to convert usize to i32 for info field"});
    EXPECT_EQ(record.text(), "0\t.\t.\t.\t.");
}

TEST(InfoValueWriters, SetAFlagOnlyForATrueFirstValueAndWithoutAValue) {
    const std::vector<std::pair<std::vector<char>, std::string>> cases = {{{}, "0\t.\t.\t.\t."},
                                                                          {{0}, "0\t.\t.\t.\t."},
                                                                          {{0, 1}, "0\t.\t.\t.\t."},
                                                                          {{1}, "0\t.\tFL\t.\t."},
                                                                          {{1, 0}, "0\t.\tFL\t.\t."}};
    for (const auto& [chars, expected] : cases) {
        RecordUnderTest record;
        // A std::vector<bool> cannot be viewed as a span of bool, so the values are copied into a
        // plain array that holds up to the two values a case has.
        const std::vector<bool> flags(chars.begin(), chars.end());
        bool values[2] = {};
        for (std::size_t i = 0; i < flags.size(); ++i) values[i] = flags[i];
        ASSERT_TRUE(write_info_values(record.bcf(), "FL", std::span<const bool>(values, flags.size())).ok());
        EXPECT_EQ(record.text(), expected) << chars.size();
    }
}

TEST(InfoValueWriters, NameTheIdentifierThatHtslibRefuses) {
    RecordUnderTest record;
    const std::vector<double> floats = {1.0};
    const Status status = write_info_values(record.bcf(), "UNDEFINED", std::span<const double>(floats));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), "Failed to set field");
    EXPECT_NE(status.error().root_cause().find("UNDEFINED"), std::string::npos);
}

// Q has Number=G. The three Phreds 98.5, NaN and -3 come out as 99, 0 and 0, while D's size 12
// becomes an integer.
TEST(FormatValueWriters, WritePhredsAsWholeNumbersAndGenotypesInHtslibsEncoding) {
    const struct {
        std::vector<GenotypeAllele> alleles;
        const char* shown;
    } genotypes[] = {
        {{GenotypeAllele::unphased(0), GenotypeAllele::unphased(1)}, "0/1"},
        {{GenotypeAllele::unphased(0), GenotypeAllele::phased(1)}, "0|1"},
        {{GenotypeAllele::unphased_missing(), GenotypeAllele::unphased_missing()}, "./."},
        {{GenotypeAllele::unphased(1), GenotypeAllele::unphased(1)}, "1/1"},
    };
    for (const auto& genotype : genotypes) {
        RecordUnderTest record;
        const std::vector<Phred> phreds = {Phred{98.5}, Phred{std::numeric_limits<double>::quiet_NaN()}, Phred{-3}};
        const std::vector<std::size_t> depth = {12};
        ASSERT_TRUE(write_genotype(record.bcf(), genotype.alleles).ok());
        ASSERT_TRUE(write_format_values(record.bcf(), "Q", std::span<const Phred>(phreds)).ok());
        ASSERT_TRUE(write_format_values(record.bcf(), "D", std::span<const std::size_t>(depth)).ok());
        EXPECT_EQ(record.text(), std::string("0\t.\t.\tGT:Q:D\t") + genotype.shown + ":99,0,0:12");
    }
}

TEST(FormatValueWriters, LeaveAnEmptyListAbsentAndRefuseOversizedValues) {
    RecordUnderTest record;
    const std::vector<double> floats = {0.25};
    // Empty lists for D and GT add nothing, so FORMAT holds only Q, and the float 0.25 is written
    // unchanged.
    ASSERT_TRUE(write_format_values(record.bcf(), "Q", std::span<const double>(floats)).ok());
    ASSERT_TRUE(write_format_values(record.bcf(), "D", std::span<const std::size_t>()).ok());
    ASSERT_TRUE(write_format_values(record.bcf(), "GT", std::span<const Phred>()).ok());
    EXPECT_EQ(record.text(), "0\t.\t.\tQ\t0.25");

    const std::vector<std::size_t> huge = {2147483648};
    const Status status = write_format_values(record.bcf(), "D", std::span<const std::size_t>(huge));
    ASSERT_FALSE(status.ok());
    // Unlike the INFO writer, this message has no "for info field" suffix.
    EXPECT_EQ(status.error().message(), "Failed to convert usize to i32");
}

TEST(FixedFields, WriteSortedIdsAMissingAltAndAGivenQual) {
    RecordUnderTest record;
    // IDs "b","a" come out sorted as "a;b", POS 0 shows as 1 and an empty ALT list shows as ".".
    const VcfFixedFields with_ids{"chr1", 0, {"b", "a"}, "G", {}, 17};
    ASSERT_TRUE(with_ids.write(record.bcf()).ok());
    EXPECT_EQ(record.line(), "chr1\t1\ta;b\tG\t.\t17\t.\t.\t.\t.");
    // This write has a nullopt QUAL, so the 17 written before stays; the empty ID list clears
    // "a;b" to ".".
    const VcfFixedFields two_alts{"chr1", 99, {}, "T", {"A", "C"}, std::nullopt};
    ASSERT_TRUE(two_alts.write(record.bcf()).ok());
    EXPECT_EQ(record.line(), "chr1\t100\t.\tT\tA,C\t17\t.\t.\t.\t.");
}

}  // namespace
}  // namespace meltova::vcf
