/*
 * Tests Record::write and the INFO writers by writing into an HtsRecord and comparing the
 * formatted VCF line or some of its columns. Fields are written in Field order, and only when the
 * FieldConfig enables them and they have a value. Failures come back as a Status whose error chain
 * names each layer, outermost first.
 */
#include "vcf/record.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record_fixture.hpp"

namespace meltova::vcf_record {
namespace {

using testing::HtsRecord;
using testing::sample_record;

Status write(HtsRecord& hts, const Record& record, const FieldConfig& config = FieldConfig()) {
    // Checks that the header synced, so a header problem is not mistaken for a failing write.
    EXPECT_TRUE(hts.synced());
    return record.write(hts.bcf(), config);
}

TEST(RecordWriting, WritesTheDefaultFieldsInFieldOrder) {
    HtsRecord hts;
    ASSERT_TRUE(write(hts, sample_record()).ok());
    // The default config leaves out MQ0, NS, AS_SB, SC5 and the per-allele lists; GL 12.4 is
    // written as 12 and GC 98.5 as 99.
    EXPECT_EQ(hts.line(),
              "chr1\t100\t.\tC\tT\t44\tPASS\tAD=6,4;BQ=35.5;DP=10;MQ=60;M5mC_Strands=6,4,3,0;CPG;CPGnovo\t"
              "GT:GL:GC:DP:M5mC:ML\t0/1:12:99:10:0.4:0.9");
}

TEST(RecordWriting, WritesEveryFieldWithTheAllFieldsConfiguration) {
    HtsRecord hts;
    ASSERT_TRUE(write(hts, sample_record(), FieldConfig::all_fields()).ok());
    // AS_SB becomes two INFO entries, AS_SB_OT and AS_SB_OB, and the paired strand lists for BQ
    // and MQ are split the same way.
    EXPECT_EQ(hts.line(),
              "chr1\t100\t.\tC\tT\t44\tPASS\tAD=6,4;BQ=35.5;DP=10;MQ=60;MQ0=1;NS=1;AS_SB_OT=3,4;AS_SB_OB=3,0;SC5=ATCG;"
              "AF=0.4;ABQ=35,36;AMQ=60,59.5;AS_SS_BQ_OT=34,36;AS_SS_BQ_OB=36,0;AS_SS_MQ_OT=60,59.5;AS_SS_MQ_OB=60,0;"
              "PIR=50.25,40;ENT100=1.5;NAB=150,149;NOI=0,0.5;M5mC_Strands=6,4,3,0;CPG;CPGnovo\t"
              "GT:GL:GC:DP:M5mC:ML\t0/1:12:99:10:0.4:0.9");
}

TEST(RecordWriting, LeavesEmptyListsAndUnsetValuesOut) {
    Record record = sample_record();
    Info& info = record.info;
    info.allele_frequency.values.clear();
    info.allele_base_quality.values.clear();
    info.allele_map_quality.values.clear();
    info.position_in_read.values.clear();
    info.num_aligned_bases.values.clear();
    info.num_indels.values.clear();
    info.entropy.values.clear();
    info.strand_bias.values.clear();
    info.strand_base_quality.values.clear();
    info.strand_mapping_quality.values.clear();
    info.cpg = metrics::InCpG::No;
    info.denovo_cpg.reset();
    Format& format = record.samples.front();
    format.likelihoods = {std::nullopt, std::nullopt};
    // An all-missing GL list drops GL entirely, and a GC of 3.5 is written as 4.
    format.confidences = {vcf::Phred{3.5}, std::nullopt, vcf::Phred{-1}};
    format.methylation = metrics::Methylated::Unknown{};
    format.ml_scores.clear();
    HtsRecord hts;
    // Even with every field enabled, empty lists, CPG No, no de novo candidate, Unknown
    // methylation and empty ML scores leave their fields out, so FORMAT is only GT:GC:DP.
    ASSERT_TRUE(write(hts, record, FieldConfig::all_fields()).ok());
    EXPECT_EQ(hts.line(),
              "chr1\t100\t.\tC\tT\t44\tPASS\tAD=6,4;BQ=35.5;DP=10;MQ=60;MQ0=1;NS=1;SC5=ATCG;M5mC_Strands=6,4,3,0\t"
              "GT:GC:DP\t0/1:4,0:10");
}

TEST(RecordWriting, WritesTheMethylationCallAsM5mcValuesAndTheCpgKindAsAFlag) {
    using M = metrics::Methylated;
    const auto p = [](double v) { return types::Probability::new_panicky(v); };
    // Unknown methylation leaves M5mC out, NoEvidence writes 0, a single CpG call writes one value
    // and Both writes two. The CPG flag appears for InCpG C or G and not for No.
    const struct {
        metrics::Methylated call;
        metrics::InCpG cpg;
        const char* info_end;
        const char* sample;
    } cases[] = {
        {M::Unknown{}, metrics::InCpG::No, "M5mC_Strands=6,4,3,0;CPGnovo", "GT:GL:GC:DP:ML\t0/1:12:99:10:0.9"},
        {M::NoEvidence{}, metrics::InCpG::G, "CPG;CPGnovo", "GT:GL:GC:DP:M5mC:ML\t0/1:12:99:10:0:0.9"},
        {M::OriginalCpG{p(0.5)}, metrics::InCpG::C, "CPG;CPGnovo", "GT:GL:GC:DP:M5mC:ML\t0/1:12:99:10:0.5:0.9"},
        {M::DeNovoCpG{p(1)}, metrics::InCpG::No, "M5mC_Strands=6,4,3,0;CPGnovo",
         "GT:GL:GC:DP:M5mC:ML\t0/1:12:99:10:1:0.9"},
        {M::Both{p(0.75), p(0.25)}, metrics::InCpG::C, "CPG;CPGnovo",
         "GT:GL:GC:DP:M5mC:ML\t0/1:12:99:10:0.75,0.25:0.9"},
    };
    for (const auto& c : cases) {
        Record record = sample_record();
        record.info.cpg = c.cpg;
        record.samples.front().methylation = c.call;
        HtsRecord hts;
        ASSERT_TRUE(write(hts, record).ok());
        const std::string line = hts.line();
        // The INFO column is cut out of the line from the AD entry up to the FORMAT column.
        const auto columns = line.substr(line.find("\tAD="));
        const std::string info = columns.substr(0, columns.find("\tGT"));
        EXPECT_TRUE(info.ends_with(c.info_end)) << info;
        EXPECT_TRUE(line.ends_with(c.sample)) << line;
    }
}

TEST(RecordWriting, SetsTheFilterColumnByHtslibsRules) {
    // An empty list shows '.', and duplicates collapse to one entry. PASS is dropped when another
    // filter follows it, and a later PASS replaces the filters before it.
    const std::vector<std::pair<std::vector<const char*>, const char*>> cases = {
        {{}, "."},
        {{"PASS"}, "PASS"},
        {{"PASS", "low_ml_score"}, "low_ml_score"},
        {{"lowDp", "m_pos", "lowDp"}, "lowDp;m_pos"},
        {{"lowDp", "PASS"}, "PASS"},
        {{"dnCpG_adj", "pre_ml"}, "dnCpG_adj;pre_ml"},
    };
    for (const auto& [ids, shown] : cases) {
        Record record = sample_record();
        record.filters = Filters();
        for (const char* id : ids) record.filters.add(id);
        HtsRecord hts;
        ASSERT_TRUE(write(hts, record).ok());
        EXPECT_EQ(testing::column(hts.line(), 6), shown);
    }
}

TEST(RecordWriting, ReportsAFilterThatTheHeaderDoesNotDefineAsAFilter) {
    // Names that the header defines only as INFO or FORMAT fields, such as DP and GT, are rejected
    // like an undefined one.
    for (const char* id : {"nope", "DP", "GT"}) {
        Record record = sample_record();
        record.filters.add(id);
        HtsRecord hts;
        const Status status = write(hts, record);
        ASSERT_FALSE(status.ok()) << id;
        const auto chain = status.error().chain();
        ASSERT_GE(chain.size(), 2u);
        EXPECT_EQ(chain[0], "Failed to write filters");
        EXPECT_EQ(chain[1], std::string("Failed to push filter ") + id);
    }
}

TEST(RecordWriting, RefusesStrandCountsBeyondTheSignedRange) {
    // 2147483648 is one past the largest int32.
    const std::uint32_t too_big = 2147483648u;
    Record ot = sample_record();
    ot.info.strand_bias.values = {{too_big, 1}};
    HtsRecord first;
    const Status ot_status = write(first, ot, FieldConfig::all_fields());
    ASSERT_FALSE(ot_status.ok());
    EXPECT_EQ(ot_status.error().chain(),
              (std::vector<std::string>{"Failed to write info", "strand counts should fit in i32"}));
    // The failing OT entry is not left in the line.
    EXPECT_EQ(first.line().find("AS_SB_OT"), std::string::npos);

    Record ob = sample_record();
    ob.info.strand_bias.values = {{1, too_big}};
    HtsRecord second;
    // Calling Info::write directly shows that entries written before the failure stay: AS_SB_OT=1
    // is in the line while AS_SB_OB is not.
    ASSERT_FALSE(ob.info.write(second.bcf(), FieldConfig::all_fields()).ok());
    EXPECT_NE(second.line().find("AS_SB_OT=1"), std::string::npos);
    EXPECT_EQ(second.line().find("AS_SB_OB"), std::string::npos);
}

TEST(RecordWriting, ReportsAFailingSampleInsideTheSampleContexts) {
    Record record = sample_record();
    // An allele index of int32 max cannot be set as a genotype, and the error is wrapped by the
    // format and samples layers.
    record.samples.front().genotype.alleles = {vcf::GenotypeAllele::unphased(std::numeric_limits<std::int32_t>::max())};
    HtsRecord hts;
    const Status status = write(hts, record);
    ASSERT_FALSE(status.ok());
    const auto chain = status.error().chain();
    ASSERT_GE(chain.size(), 3u);
    EXPECT_EQ(chain[0], "Failed to write samples");
    EXPECT_EQ(chain[1], "Failed to write format");
    EXPECT_EQ(chain[2], "Failed to set genotype");
}

TEST(InfoWriters, WriteTheSequenceContextLettersAndTheFourStrandCounts) {
    const struct {
        types::SequenceContext context;
        const char* letters;
    } cases[] = {
        {{std::nullopt, std::nullopt, types::Base::A, types::Base::C, types::Base::G}, "ACG"},
        {{std::nullopt, types::Base::A, types::Base::C, types::Base::G, types::Base::T}, "ACGT"},
        {{types::Base::G, types::Base::T, types::Base::A, std::nullopt, std::nullopt}, "GTA"},
        {{std::nullopt, std::nullopt, types::Base::N, std::nullopt, std::nullopt}, "N"},
    };
    for (const auto& c : cases) {
        HtsRecord hts;
        // The fixed columns are written first, so the formatted line holds them and column 7 is
        // INFO.
        ASSERT_TRUE(sample_record().fixed.write(hts.bcf()).ok());
        // Letters follow the slot order, and missing slots are skipped; an N base is written as N.
        ASSERT_TRUE(write_info(c.context, hts.bcf()).ok());
        ASSERT_TRUE(write_info(metrics::MethylationEvidenceStrandInfo{1, 2, 3, 0}, hts.bcf()).ok());
        EXPECT_EQ(testing::column(hts.line(), 7), std::string("SC5=") + c.letters + ";M5mC_Strands=1,2,3,0");
    }
    HtsRecord hts;
    // A strand count beyond int32 fails the M5mC_Strands writer with its own message.
    const Status status = write_info(metrics::MethylationEvidenceStrandInfo{2147483648u, 0, 0, 0}, hts.bcf());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), "Failed to set M5mC_Strands field");
}

}  // namespace
}  // namespace meltova::vcf_record
