/*
 * Tests Meltova1BedFormat, the calls-BED row: building it from PileupMetrics through from_metrics,
 * and its text when written through a plain BedWriter, which line_of reads back. Other tests cover
 * genotype strings built from genotype tags and the rounding and clamping of scores. The BedParams
 * tests parse the "call" command options, check which format a path implies, and check whether a
 * writer is created.
 */
#include "bed/meltova1/meltova1_bed_format.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "bed/meltova1/bed_params.hpp"
#include "bed_test_support.hpp"
#include "cli/parser.hpp"

namespace meltova::bed {
namespace {

using bed_test::captured_log;
using bed_test::lines_of;
using bed_test::read_file;
using bed_test::run_command;
using bed_test::TempDir;
using metrics::GenotypeTag;
using metrics::Methylated;
using types::Base;
using types::Probability;

// Builds a covered C at chr1:1000 in a reference CpG with `reads` empty reads, so the coverage
// column equals `reads`. Strand info {5, 9, 0, 0} appears as the unmod, mod, no_snp and snp
// columns.
metrics::PileupMetrics covered_cpg(std::size_t reads, Methylated methylated) {
    metrics::PileupMetrics record;
    record.pileup.region.region = sequence::Region{"chr1", 900, 1100};
    record.pileup.pos = 1000;
    record.pileup.reference_base = Base::C;
    record.pileup.reads = pileup::SimpleReads(std::vector<pileup::SimpleRead>(reads));
    record.pos_metrics.cpg = metrics::InCpG::C;
    record.pos_metrics.extended.methylated = methylated;
    record.pos_metrics.extended.methylation_strand_info = {5, 9, 0, 0};
    record.pos_metrics.extended.genotype =
        metrics::EstimatedGenotype{GenotypeTag::HomRef{}, Probability::new_panicky(1), Probability::new_panicky(1)};
    record.tags.set = true;
    record.tags.covered = reads > 0;
    record.tags.cpg = true;
    return record;
}

// Writes one row to a plain BED in a fresh temporary directory and returns its line; it expects
// the header plus exactly that line, and returns an empty string otherwise.
std::string line_of(const Meltova1BedFormat& row) {
    TempDir dir;
    const std::string path = dir.file("calls.bed");
    auto writer = BedWriter<Meltova1BedFormat>::open(path, BedFormat::Bed);
    EXPECT_TRUE(writer.ok());
    EXPECT_TRUE(writer->write_record(row).ok());
    EXPECT_TRUE(std::move(*writer).close().ok());
    const std::vector<std::string> lines = lines_of(read_file(path));
    EXPECT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0], Meltova1BedFormat::kHeader);
    return lines.size() == 2 ? lines[1] : std::string();
}

TEST(Meltova1Header, NamesFifteenColumns) {
    // 15 column names of 89 characters in all, plus 14 tabs, make 103.
    EXPECT_EQ(Meltova1BedFormat::kHeader.size(), 103U);
    EXPECT_EQ(std::string(Meltova1BedFormat::kHeader),
              "#chr\tstart\tend\tname\tbeta_est\tstrand\tunmod\tmod\tno_snp\tsnp\tcoverage\tgenotype\tgt_p_score\t"
              "gt_conf_score\tcpg");
}

TEST(Meltova1FromMetrics, WritesACoveredReferenceCpG) {
    auto row =
        Meltova1BedFormat::from_metrics(covered_cpg(14, Methylated::OriginalCpG{Probability::new_panicky(0.734)}), {});
    ASSERT_TRUE(row.has_value());
    // Position 1000 becomes start 1000 and end 1001, and the beta 0.734 prints with two decimals
    // as 0.73.
    EXPECT_EQ(line_of(*row), "chr1\t1000\t1001\t.\t0.73\t+\t5\t9\t0\t0\t14\tC/C\t0\t0\tREF");
}

TEST(Meltova1FromMetrics, WritesADotAndWarnsWhenTheCallIsUnknown) {
    std::optional<Meltova1BedFormat> row;
    // A default Methylated carries no call, so from_metrics logs a warning and the beta column
    // becomes ".".
    const std::string log =
        captured_log("warn", [&] { row = Meltova1BedFormat::from_metrics(covered_cpg(3, Methylated()), {}); });
    EXPECT_NE(log.find("why no beta?"), std::string::npos) << log;
    EXPECT_NE(log.find("in_cpg=CpG::C"), std::string::npos) << log;
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(line_of(*row), "chr1\t1000\t1001\t.\t.\t+\t5\t9\t0\t0\t3\tC/C\t0\t0\tREF");
}

TEST(Meltova1FromMetrics, WithoutGenotypeWritesTheReferenceTwiceAndTopScores) {
    auto record = covered_cpg(2, Methylated::NoEvidence{});
    record.pos_metrics.extended.genotype.reset();
    // A G in a CpG gives the "-" strand, and NoEvidence gives a beta of 0.00.
    record.pos_metrics.cpg = metrics::InCpG::G;
    record.pileup.reference_base = Base::G;
    auto row = Meltova1BedFormat::from_metrics(record, {});
    ASSERT_TRUE(row.has_value());
    // Without a genotype, the reference base appears twice and both scores are 99.
    EXPECT_EQ(line_of(*row), "chr1\t1000\t1001\t.\t0.00\t-\t5\t9\t0\t0\t2\tG/G\t99\t99\tREF");
}

TEST(Meltova1FromMetrics, KeepsAReferenceCpGThatIsAlsoADenovoPartnerAsReference) {
    auto record = covered_cpg(4, Methylated::Both{Probability::new_panicky(0.8), Probability::new_panicky(0.1)});
    record.tags.denovo_cpg_partner = true;
    auto both = Meltova1BedFormat::from_metrics(record, {});
    ASSERT_TRUE(both.has_value());
    // A reference CpG stays reference even when it is tagged as a de novo partner, and its beta
    // comes from the first probability of Both.
    EXPECT_FALSE(both->de_novo);
    EXPECT_EQ(both->beta, Probability::new_panicky(0.8));

    record.pos_metrics.extended.methylated = Methylated::DeNovoCpG{Probability::new_panicky(0.6)};
    // A de novo methylation call at a position that is still a reference CpG leaves the beta at
    // its default.
    EXPECT_EQ(Meltova1BedFormat::from_metrics(record, {})->beta, Probability());

    record.tags.cpg = false;
    record.pos_metrics.cpg = metrics::InCpG::No;
    record.pos_metrics.extended.denovo_adj = metrics::DenovoAdjecent::ThisIsTheMatchingG;
    auto partner = Meltova1BedFormat::from_metrics(record, {});
    ASSERT_TRUE(partner.has_value());
    // Once the position is not a CpG but is the matching G of a de novo CpG, the row is de novo
    // with that beta on the minus strand.
    EXPECT_TRUE(partner->de_novo);
    EXPECT_EQ(partner->beta, Probability::new_panicky(0.6));
    EXPECT_EQ(partner->strand, CallStrand::Minus);
}

TEST(Meltova1FromMetrics, TakesUncoveredPositionsOnlyWhenAskedAndOnlyCpGs) {
    const auto uncovered = covered_cpg(0, Methylated::NoEvidence{});
    // The filter flag is include_empty: an uncovered position is dropped unless it is set.
    EXPECT_FALSE(Meltova1BedFormat::from_metrics(uncovered, {false}).has_value());
    EXPECT_TRUE(Meltova1BedFormat::from_metrics(uncovered, {true}).has_value());
    auto variant = covered_cpg(5, Methylated::NoEvidence{});
    variant.tags.cpg = false;
    variant.tags.variant = true;
    // A variant that is not a CpG is dropped even with include_empty set.
    EXPECT_FALSE(Meltova1BedFormat::from_metrics(variant, {true}).has_value());
}

TEST(Meltova1FromMetrics, TakesTheStrandOfTheFirstAlleleFormingADenovoCpG) {
    auto record = covered_cpg(5, Methylated::NoEvidence{});
    record.tags.cpg = false;
    record.tags.denovo_cpg = true;
    record.pos_metrics.cpg = metrics::InCpG::No;
    record.pileup.reference_base = Base::A;
    metrics::AlleleMetrics forms_c;
    forms_c.denovo = metrics::FormsDenovo::ThisBecomesC;
    metrics::AlleleMetrics forms_g;
    forms_g.denovo = metrics::FormsDenovo::ThisBecomesG;
    // Allele indices count from 1 over alts, so index 2 is G (ThisBecomesG) and index 3 is C.
    record.alts = {metrics::Alt(Base::T, {}), metrics::Alt(Base::G, forms_g), metrics::Alt(Base::C, forms_c)};
    record.pos_metrics.extended.genotype->genotype = GenotypeTag::alt_het(2, 3);
    auto row = Meltova1BedFormat::from_metrics(record, {});
    ASSERT_TRUE(row.has_value());
    // The first allele of alt_het(2, 3) is G, which forms the CpG from its G side, so the strand
    // is minus.
    EXPECT_EQ(row->strand, CallStrand::Minus);
    EXPECT_EQ(line_of(*row), "chr1\t1000\t1001\t.\t0.00\t-\t5\t9\t0\t0\t5\tG/C\t0\t0\tNEW");
}

TEST(GenotypeStringFromTag, TakesOutOfRangeAllelesAsTheReference) {
    const std::vector<Base> alts = {Base::T, Base::G};
    // Indices past the two alts fall back to the reference; for example RefHet{3} and HomAlt{3}
    // give C/C, and alt_het(2, 5) gives G/C.
    const std::vector<std::pair<GenotypeTag, std::string>> cases = {
        {GenotypeTag::HomRef{}, "C/C"},      {GenotypeTag::RefHet{1}, "C/T"},     {GenotypeTag::RefHet{3}, "C/C"},
        {GenotypeTag::alt_het(1, 2), "T/G"}, {GenotypeTag::alt_het(2, 5), "G/C"}, {GenotypeTag::HomAlt{2}, "G/G"},
        {GenotypeTag::HomAlt{3}, "C/C"},
    };
    for (const auto& [tag, text] : cases) {
        EXPECT_EQ(GenotypeString::from_genotype_tag(tag, Base::C, alts).to_string(), text) << debug_string(tag);
    }
}

TEST(Meltova1Scores, AreWholeNumbersFromZeroTo99) {
    // Scores round half up and are clamped to 0 to 99; NaN gives 0 and infinity gives 99.
    const std::vector<std::pair<double, std::string>> cases = {
        {98.5, "99"},
        {98.4999, "98"},
        {-3.0, "0"},
        {0.5, "1"},
        {0.4, "0"},
        {std::numeric_limits<double>::infinity(), "99"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
        {std::numeric_limits<double>::denorm_min(), "0"},
        {250.0, "99"},
    };
    for (const auto& [score, text] : cases) {
        Meltova1BedFormat row;
        row.chr = "c";
        row.beta = Probability::new_panicky(0.125);
        row.gt_p_score = score;
        row.gt_conf_score = score;
        // A default row writes start 0, end 1, strand "." and genotype N/N, and a beta of 0.125
        // prints as 0.12.
        EXPECT_EQ(line_of(row), "c\t0\t1\t.\t0.12\t.\t0\t0\t0\t0\t0\tN/N\t" + text + "\t" + text + "\tREF") << score;
    }
}

std::variant<cli::Matches, cli::Exit> parse_call(std::vector<std::string> args) {
    // The command holds only the BED options; the callback yields no value for any name.
    cli::Command command("call");
    BedParams::attach(command);
    return cli::parse(command, args, [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
}

TEST(BedParamsOptions, GiveNoWriterWithoutBed) {
    auto parsed = parse_call({});
    ASSERT_TRUE(std::holds_alternative<cli::Matches>(parsed));
    auto params = BedParams::from_matches(std::get<cli::Matches>(parsed));
    ASSERT_TRUE(params.ok());
    EXPECT_EQ(params->debug_string(),
              "BedParams { bed: None, bed_format: None, filters: BedRecordsFilterParams { include_empty: false } }");
    // With no --bed, writer() succeeds but holds no writer.
    auto writer = params->writer();
    ASSERT_TRUE(writer.ok());
    EXPECT_FALSE(writer->has_value());
}

TEST(BedParamsOptions, ReadAllThreeOptions) {
    TempDir dir;
    const std::string path = dir.file("calls.BED");
    // The explicit bed-gz format wins over the uppercase ".BED" name.
    auto parsed = parse_call({"--bed", path, "--bed-format", "bed-gz", "--bed-include-empty"});
    ASSERT_TRUE(std::holds_alternative<cli::Matches>(parsed));
    auto params = BedParams::from_matches(std::get<cli::Matches>(parsed));
    ASSERT_TRUE(params.ok());
    EXPECT_EQ(params->debug_string(), "BedParams { bed: Some(\"" + path +
                                          "\"), bed_format: Some(BedGz), filters: BedRecordsFilterParams { "
                                          "include_empty: true } }");
    auto writer = params->writer();
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer->has_value());
    ASSERT_TRUE(std::move(**writer).close().ok());
    // A writer closed without rows leaves only the header, compressed, with its index beside it.
    EXPECT_EQ(run_command("bgzip -dc " + path).output, std::string(Meltova1BedFormat::kHeader) + "\n");
    EXPECT_TRUE(std::filesystem::exists(path + ".tbi"));
}

TEST(BedParamsOptions, BedWithoutAValueMeansStandardOutput) {
    // --bed with no value, or followed by another option, means standard output, "-".
    for (const auto& args : std::vector<std::vector<std::string>>{{"--bed"}, {"--bed", "--bed-include-empty"}}) {
        auto parsed = parse_call(args);
        ASSERT_TRUE(std::holds_alternative<cli::Matches>(parsed)) << std::get<cli::Exit>(parsed).text;
        auto params = BedParams::from_matches(std::get<cli::Matches>(parsed));
        ASSERT_TRUE(params.ok());
        EXPECT_EQ(params->bed, std::optional<std::string>("-"));
    }
}

TEST(BedParamsOptions, RejectAFormatWithoutBed) {
    auto parsed = parse_call({"--bed-format", "bed"});
    ASSERT_TRUE(std::holds_alternative<cli::Exit>(parsed));
    // Parsing stops with exit status 2 when --bed-format is given without --bed.
    EXPECT_EQ(std::get<cli::Exit>(parsed).status, 2);
}

TEST(BedParamsFormat, IsGuessedCaseSensitivelyWithADebugMessageForOtherNames) {
    EXPECT_EQ((BedParams{"a.bed.gz", std::nullopt, {}}.format()), BedFormat::BedGz);
    EXPECT_EQ((BedParams{"a.bed", std::nullopt, {}}.format()), BedFormat::Bed);
    EXPECT_EQ((BedParams{"a.bed", BedFormat::BedGz, {}}.format()), BedFormat::BedGz);
    for (const std::optional<std::string>& path :
         {std::optional<std::string>("a.BED"), std::optional<std::string>("-"), std::optional<std::string>()}) {
        // It starts at BedGz so the test shows format() returning Bed.
        BedFormat format = BedFormat::BedGz;
        const std::string log = captured_log("debug", [&] { format = BedParams{path, std::nullopt, {}}.format(); });
        EXPECT_EQ(format, BedFormat::Bed);
        EXPECT_NE(log.find("Could not determine BED output format from file extension, defaulting to uncompressed"),
                  std::string::npos);
    }
}

TEST(BedParamsWriter, NamesThePathWhenItCannotCreateTheFile) {
    // A file under a directory that does not exist cannot be created, and the error message names
    // its path.
    auto writer = BedParams{"/nonexistent-dir/calls.bed", std::nullopt, {}}.writer();
    ASSERT_FALSE(writer.ok());
    EXPECT_EQ(writer.error().message(), "Failed to create BED writer for /nonexistent-dir/calls.bed");
}

}  // namespace
}  // namespace meltova::bed
