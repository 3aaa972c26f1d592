/*
 * Writes two records through `VcfBuilder` into temporary files and reads them back with bcftools
 * to check the header and the data lines. `write_file` is the shared path: open a builder, add a
 * metadata line, build for `kContigs` and `kSamples`, set the field configuration, add each record
 * from `records()`, then close. The header test uses the default `FieldConfig` and still expects
 * every FILTER, INFO and FORMAT field declared in a fixed order. The output test writes plain VCF,
 * compressed VCF and BCF with all fields. It then requires the same data lines from each,
 * indexable compressed files, flags written without values, and GL read back as integers.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "meltova-vcf/vcf_builder.hpp"
#include "record_fixture.hpp"
#include "vcf_test_support.hpp"

namespace meltova::vcf_record {
namespace {

using vcf::VcfBuilder;
using vcf_testing::bcftools_view;
using vcf_testing::run_command;
using vcf_testing::TempDir;

// The contigs in byte order of their names, as the output's opener lists them.
const std::vector<sequence::Contig> kContigs = {{"chr1", 1000}, {"chr10", 300}, {"chr2", 500}};
// The single sample's name becomes the last column of the `#CHROM` line.
const std::vector<sequence::ShortString> kSamples = {"sample"};

// The first record is the fixture unchanged; the second differs in place, filters, CpG flags and
// methylation, so both rows of the output carry distinct values.
std::vector<Record> records() {
    Record main = testing::sample_record();
    Record extra = testing::sample_record();
    extra.fixed = vcf::VcfFixedFields{"chr2", 0, {}, "G", {"A"}, std::nullopt};
    // Starting from an empty `Filters` drops whatever the fixture set, so the record carries only
    // the two filters added next.
    extra.filters = Filters();
    extra.filters.add("low_ml_score");
    // Added after `low_ml_score`, and the output test expects `low_ml_score;lowDp`: the FILTER
    // column follows the order of adding, not the header's order, where `lowDp` comes first.
    extra.filters.add("lowDp");
    extra.info.cpg = metrics::InCpG::No;
    extra.info.denovo_cpg.reset();
    // These two probabilities come out as the M5mC value `0.5,0.25` in the second row's sample
    // column.
    extra.samples.front().methylation =
        metrics::Methylated::Both{types::Probability::new_panicky(0.5), types::Probability::new_panicky(0.25)};
    return {main, extra};
}

Status write_file(const std::string& path, VcfBuilder::Format format, bool uncompressed, const FieldConfig& config) {
    VcfBuilder builder(path, format, uncompressed, 2);
    MELTOVA_TRY(builder.append_metadata("source=meltova"));
    MELTOVA_TRY_ASSIGN(auto file, std::move(builder).build<Record>(kContigs, kSamples));
    // The configuration is set on the built file before any record is added.
    file.set_config(config);
    // `MELTOVA_TRY` returns the first failing `add`'s status, so `close` is then never reached.
    for (const Record& record : records()) MELTOVA_TRY(file.add(record));
    // The file's status is only known after `close`, which the tests require to be ok before
    // bcftools reads the file.
    return file.close();
}

// Returns, in header order, the text between `prefix` and the next comma of each line that starts
// with it. For `##FILTER=<ID=PASS,Description=...` this is `PASS`. Without a comma, `find` gives
// npos and `substr` takes the rest of the line.
std::vector<std::string> ids_of(const std::vector<std::string>& header, const std::string& prefix) {
    std::vector<std::string> ids;
    for (const std::string& line : header) {
        if (line.rfind(prefix, 0) != 0) continue;
        const std::size_t start = prefix.size();
        ids.push_back(line.substr(start, line.find(',', start) - start));
    }
    return ids;
}

TEST(ProgramVcfHeader, DeclaresEveryFieldInOrderWhateverTheConfiguration) {
    TempDir dir;
    const std::string path = dir.file("out.vcf");
    // The default configuration is used on purpose: the expected declarations below are the full
    // list.
    ASSERT_TRUE(write_file(path, VcfBuilder::Format::Vcf, true, FieldConfig()).ok());
    const auto header = bcftools_view(path, "-h --no-version");
    ASSERT_FALSE(header.empty());
    EXPECT_EQ(header.front(), "##fileformat=VCFv4.2");
    // PASS is declared ahead of the `source` metadata line and is not repeated among the program's
    // own filters.
    EXPECT_EQ(header[1], "##FILTER=<ID=PASS,Description=\"All filters passed\">");
    EXPECT_EQ(header[2], "##source=meltova");
    EXPECT_EQ(
        ids_of(header, "##FILTER=<ID="),
        (std::vector<std::string>{"PASS", "lowDp", "dnCpG_lowDp", "dnCpG_bq", "dnCpG_mapq", "dnCpG_vaf", "dnCpG_adj",
                                  "m_vaf", "m_bq_ratio", "m_pos", "m_highDp", "pre_ml", "low_ml_score"}));
    EXPECT_EQ(ids_of(header, "##INFO=<ID="),
              (std::vector<std::string>{"AD",          "BQ",          "DP",           "MQ",          "MQ0",    "NS",
                                        "AS_SB_OT",    "AS_SB_OB",    "SC5",          "AF",          "ABQ",    "AMQ",
                                        "AS_SS_BQ_OT", "AS_SS_BQ_OB", "AS_SS_MQ_OT",  "AS_SS_MQ_OB", "PIR",    "ENT100",
                                        "NAB",         "NOI",         "M5mC_Strands", "CPG",         "CPGnovo"}));
    EXPECT_EQ(ids_of(header, "##FORMAT=<ID="), (std::vector<std::string>{"GT", "GL", "GC", "DP", "M5mC", "ML"}));
    EXPECT_EQ(ids_of(header, "##contig=<ID="), (std::vector<std::string>{"chr1", "chr10", "chr2"}));
    // `-h` prints the header only, and it ends with the column line naming the one sample.
    EXPECT_EQ(header.back(), "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tsample");

    // Whole declaration lines, to check Number, Type and Description besides the IDs, including
    // the `G` and `M` numbers and a Flag's `Number=0`.
    const std::vector<std::string> sample_lines = {
        "##INFO=<ID=M5mC_Strands,Number=4,Type=Integer,Description=\"Number of reads that are evidence for "
        "unmodified, modified, no SNP, snp\">",
        "##INFO=<ID=CPG,Number=0,Type=Flag,Description=\"Is this a CpG site?\">",
        "##FORMAT=<ID=GL,Number=G,Type=Float,Description=\"Genotype likelihoods, Phred-scaled\">",
        "##FORMAT=<ID=M5mC,Number=M,Type=Float,Description=\"Methylation level at CpG sites\">",
        "##FILTER=<ID=dnCpG_adj,Description=\"Included as adjacent position for de-novo CpG candidate, but other "
        "position did not pass filters\">",
    };
    for (const std::string& line : sample_lines) {
        EXPECT_NE(std::find(header.begin(), header.end(), line), header.end()) << line;
    }
}

TEST(ProgramVcfOutput, GivesTheSameRecordsInEveryFormatWithFlagsWithoutValues) {
    TempDir dir;
    // One entry per output form; `uncompressed` is true only for the plain `.vcf`.
    const struct {
        const char* name;
        VcfBuilder::Format format;
        bool uncompressed;
    } outputs[] = {{"out.vcf", VcfBuilder::Format::Vcf, true},
                   {"out.vcf.gz", VcfBuilder::Format::Vcf, false},
                   {"out.bcf", VcfBuilder::Format::Bcf, false}};
    std::vector<std::string> first;
    for (const auto& output : outputs) {
        const std::string path = dir.file(output.name);
        const Status written = write_file(path, output.format, output.uncompressed, FieldConfig::all_fields());
        ASSERT_TRUE(written.ok()) << written.error().one_line();
        // `-H` prints the data lines without the header, so the two records are compared as text
        // across the three forms.
        const auto lines = bcftools_view(path, "-H");
        ASSERT_EQ(lines.size(), 2u) << output.name;
        // The plain VCF, written first, sets the lines that the compressed VCF and the BCF must
        // match.
        if (first.empty()) first = lines;
        EXPECT_EQ(lines, first) << output.name;
        // Only the compressed forms are indexed; a successful `bcftools index` shows each was
        // written in a form that can be indexed.
        if (!output.uncompressed) {
            EXPECT_EQ(run_command("bcftools index '" + path + "'").status, 0) << output.name;
        }
    }
    // Column 6, counted from 0, is FILTER in the second record.
    EXPECT_EQ(testing::column(first[1], 6), "low_ml_score;lowDp");
    // The sample column follows the FORMAT order GT, GL, GC, DP, M5mC, ML: genotype 0/1, GL 12, GC
    // 99, DP 10, M5mC 0.5,0.25 and ML 0.9.
    EXPECT_TRUE(first[1].ends_with("\t0/1:12:99:10:0.5,0.25:0.9")) << first[1];
    for (const char* valued_flag : {"CPG=", "CPGnovo="}) {
        // `grep -c` prints how many lines contain `CPG=` or `CPGnovo=` in the plain file; `0`
        // means each flag was written bare. grep's exit status is not checked, only its output.
        EXPECT_EQ(run_command(std::string("grep -c '") + valued_flag + "' '" + dir.file("out.vcf") + "'").output,
                  "0\n");
    }
    // GL is declared Float but stored as integers: bcftools reads the stored type back.
    EXPECT_EQ(run_command("bcftools query -f '[%GL %GC]\\n' '" + dir.file("out.bcf") + "'").output, "12 99\n12 99\n");
}

}  // namespace
}  // namespace meltova::vcf_record
