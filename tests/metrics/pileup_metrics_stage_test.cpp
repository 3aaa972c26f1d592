/*
 * Tests the pileup metrics stage on its own and the chain from a BAM to per-position methylation
 * values. The first test feeds placed pileups into PileupMetricsStage and checks `region_entropy`
 * against SlidingEntropy over the same segment, including after a failed step. The fixture test
 * reads a simulated TAPS library through `get_pileups` and `calculate_pileup_metrics`, applying
 * strand counting, genotyping and methylation calling in order at each position. It then checks
 * chosen sites against fixed values, and each allele's strand counts against samtools mpileup.
 */
#include <cctype>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "call/process/pileup_metrics/pileup_metrics_stream.hpp"
#include "call/process/pileups/get_pileups.hpp"
#include "call/variant_calling/error_model.hpp"
#include "hts_fixture.hpp"
#include "metrics/methylation/methylation_call.hpp"
#include "metrics/methylation/methylation_evidence.hpp"
#include "pileup_builder.hpp"
#include "simulated_taps.hpp"
#include "sequence/readers.hpp"

namespace meltova::process {
namespace {

using metrics::GenotypeTag;
using metrics::Methylated;
using metrics::MethylationEvidenceStrandInfo;
using types::Base;

// The segment spans [start, start + bases.size()) on chr1, and its bytes are the characters of
// bases unchanged.
sequence::Segment segment_of(const std::string& bases, std::uint64_t start = 0) {
    const std::uint64_t end = start + bases.size();
    return sequence::Segment::from_chunk(sequence::ChunkRegion{sequence::Region{"chr1", start, end}, end, 0, 0},
                                         std::vector<std::uint8_t>(bases.begin(), bases.end()));
}

// The A reference and empty reads from `make_pileup` are kept; region and pos are replaced by the
// segment's chunk and the requested position.
pileup::Pileup pileup_at(const sequence::Segment& segment, std::uint32_t pos) {
    pileup::Pileup p = metrics::testing::make_pileup(Base::A, std::nullopt, std::nullopt, {});
    p.region = segment.chunk();
    p.pos = pos;
    return p;
}

TEST(PileupMetricsStage, SetsTheEntropyOfTheWindowAndSurvivesAFailedPileup) {
    // A fixed seed makes the 400 bases, which can include N, the same on every run.
    std::mt19937 random(3);
    std::string bases;
    for (int i = 0; i < 400; ++i) bases.push_back("ACGTN"[random() % 5]);
    const sequence::Segment segment = segment_of(bases, 1000);
    PileupMetricsStage stage(segment);

    // The positions hit the first, second and last base of the chunk at 1000..1399, so
    // `entropy_at` is checked at offsets 0, 1 and 399 as well as inside.
    for (const std::uint32_t pos : {1000u, 1001u, 1040u, 1200u, 1399u}) {
        auto record = stage.step(pileup_at(segment, pos));
        ASSERT_TRUE(record.ok()) << record.error().one_line();
        EXPECT_DOUBLE_EQ(record->pos_metrics.extended.region_entropy,
                         metrics::SlidingEntropy(segment.seq).entropy_at(pos - 1000))
            << pos;
    }

    // Position 900 lies before the chunk at 1000 and must fail. The step at 1101 must still
    // succeed with the entropy at offset 101, so an error leaves the stage usable.
    PileupMetricsStage interrupted(segment);
    ASSERT_TRUE(interrupted.step(pileup_at(segment, 1100)).ok());
    const auto failed = interrupted.step(pileup_at(segment, 900));  // before the chunk
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "Failed to calculate pileup metrics");
    const auto after = interrupted.step(pileup_at(segment, 1101));
    ASSERT_TRUE(after.ok());
    EXPECT_DOUBLE_EQ(after->pos_metrics.extended.region_entropy, metrics::SlidingEntropy(segment.seq).entropy_at(101));
}

// The forward (OT) and reverse (OB) read counts of each base at the 0-based `pos`, as samtools mpileup shows them.
std::map<char, std::pair<std::uint32_t, std::uint32_t>> samtools_counts(const std::string& bam,
                                                                        const std::string& fasta, std::uint32_t pos) {
    // -a prints a line even where no read covers, -Q 0 keeps bases of any quality, and the region
    // is 1-based, so pos + 1 names the same base.
    const std::string line = testing::run(
        fmt::format("samtools mpileup -a -Q 0 -f {} -r chr1:{}-{} {} 2>/dev/null", fasta, pos + 1, pos + 1, bam));
    std::vector<std::string> columns;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        columns.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    std::map<char, std::pair<std::uint32_t, std::uint32_t>> counts;
    // Output with fewer than five columns, including none at all, gives an empty map, which the
    // caller compares as zero counts.
    if (columns.size() < 5) return counts;
    const char reference = static_cast<char>(std::toupper(columns[2][0]));
    const std::string& bases = columns[4];
    for (std::size_t i = 0; i < bases.size(); ++i) {
        const char c = bases[i];
        // '.' and ',' are the reference on the forward and reverse strand, and upper and lower
        // case letters are other bases on those strands. The character after '^' is a mapping
        // quality and must not be counted; other characters add nothing.
        if (c == '^') {
            ++i;  // the mapping quality after a read start
        } else if (c == '.') {
            ++counts[reference].first;
        } else if (c == ',') {
            ++counts[reference].second;
        } else if (std::isupper(static_cast<unsigned char>(c))) {
            ++counts[c].first;
        } else if (std::islower(static_cast<unsigned char>(c))) {
            ++counts[static_cast<char>(std::toupper(c))].second;
        }
    }
    return counts;
}

// A simulated TAPS library over 300 bases: ten original-top and ten original-bottom read 1s covering [50, 150).
class SimulatedTaps : public ::testing::Test {
  protected:
    // Writes the reference, FASTA and BAM into the temporary directory and keeps their paths for
    // the test.
    void SetUp() override {
        const testing::SimulatedTaps taps = testing::write_simulated_taps(dir_);
        reference_ = taps.reference;
        fasta_ = taps.fasta;
        bam_ = taps.bam;
    }

    testing::TempDir dir_;
    std::string reference_;
    std::string fasta_;
    std::string bam_;
};

TEST_F(SimulatedTaps, GivesStrandCountsGenotypeAndBetaAtEachSite) {
    auto readers = sequence::ReaderParams{bam_, fasta_, std::nullopt}.readers();
    ASSERT_TRUE(readers.ok()) << readers.error().one_line();
    const sequence::ChunkRegion chunk{sequence::Region{"chr1", 0, 300}, 300, 0, 0};
    auto pileups =
        get_pileups(*readers, chunk, variant_calling::VariantCallingParams{}, require_tags::TagRequirement{});
    ASSERT_TRUE(pileups.ok()) << pileups.error().one_line();
    const auto segment = pileups->segment;
    PileupMetricsStream stream = calculate_pileup_metrics(std::move(pileups->pileups), segment);

    // The per-position stages in the order the pipeline runs them, with the variant allele called by hand.
    std::map<std::uint32_t, metrics::PileupMetrics> records;
    while (auto item = stream.next()) {
        ASSERT_TRUE(item->ok()) << item->error().one_line();
        metrics::PileupMetrics m = std::move(*item).value();
        EXPECT_DOUBLE_EQ(m.pos_metrics.extended.region_entropy,
                         metrics::SlidingEntropy(segment->seq).entropy_at(m.pileup.pos));
        // Strand info from `from_pileup` is stored first. It is replaced after calling, because
        // `from_pileup_with_methylation` reads the `methylated` field set just before it.
        m.pos_metrics.extended.methylation_strand_info = methylation::from_pileup(m);
        // At 140 the T allele is marked a real variant before the genotype is estimated; the table
        // expects RefHet{1} there.
        if (m.pileup.pos == 140) {
            for (metrics::Alt& alt : m.alts) {
                if (alt.base == Base::T) alt.call = metrics::AltCall::RealVariant{};
            }
        }
        m.pos_metrics.extended.genotype = m.estimate_genotype(
            std::nullopt, variant_calling::ErrorModel::instrument(variant_calling::ErrorModel::Kind::Novaseq6000));
        auto methylated = methylation::call(m);
        ASSERT_TRUE(methylated.ok()) << methylated.error().one_line();
        // A call with no value, as at a site with no CpG role, is stored as Unknown.
        m.pos_metrics.extended.methylated = methylated->value_or(Methylated::Unknown{});
        m.pos_metrics.extended.methylation_strand_info = methylation::from_pileup_with_methylation(m);
        const std::uint32_t pos = m.pileup.pos;
        records.emplace(pos, std::move(m));
    }
    // Only positions covered by reads come out of the stream.
    ASSERT_EQ(records.size(), 100u);  // [50, 150)

    // 100 and 101 are the C and G of a CpG: 8 of 10 OT reads T gives 0.8, and 6 of 10 OB reads A
    // gives 0.6. At 140, half the OT reads are T with T called, giving 0.0 under RefHet.
    const struct {
        std::uint32_t pos;
        MethylationEvidenceStrandInfo counts;
        std::optional<GenotypeTag> genotype;
        Methylated methylated;
    } expected[] = {
        {100, {2, 8, 10, 0}, GenotypeTag::HomRef{}, Methylated::OriginalCpG{types::Probability::new_panicky(0.8)}},
        {101, {4, 6, 10, 0}, GenotypeTag::HomRef{}, Methylated::OriginalCpG{types::Probability::new_panicky(0.6)}},
        {110, {0, 0, 0, 0}, std::nullopt, Methylated::Unknown{}},
        {120, {10, 0, 10, 0}, GenotypeTag::HomRef{}, Methylated::NoEvidence{}},
        {121, {10, 0, 10, 0}, GenotypeTag::HomRef{}, Methylated::NoEvidence{}},
        {140, {5, 5, 5, 5}, GenotypeTag::RefHet{1}, Methylated::OriginalCpG{types::Probability::new_panicky(0.0)}},
        {141, {10, 0, 10, 0}, GenotypeTag::HomRef{}, Methylated::NoEvidence{}},
    };
    for (const auto& e : expected) {
        const metrics::PileupMetrics& m = records.at(e.pos);
        const metrics::PositionMetricsExt& ext = m.pos_metrics.extended;
        EXPECT_EQ(m.pos_metrics.depth, 20u) << e.pos;
        EXPECT_EQ(ext.methylation_strand_info, e.counts)
            << e.pos << ": " << metrics::debug_string(ext.methylation_strand_info);
        ASSERT_EQ(ext.genotype.has_value(), e.genotype.has_value()) << e.pos;
        if (e.genotype) {
            EXPECT_EQ(ext.genotype->genotype, *e.genotype) << e.pos << ": " << metrics::debug_string(*ext.genotype);
        }
        EXPECT_EQ(ext.methylated, e.methylated) << e.pos << ": " << metrics::debug_string(ext.methylated);
    }
    // Each base's OT and OB counts must equal the forward and reverse counts samtools reports; a
    // base absent on either side counts as (0, 0).
    for (const auto& e : expected) {
        const auto counts = samtools_counts(bam_, fasta_, e.pos);
        for (const char base : {'A', 'C', 'G', 'T'}) {
            const metrics::AlleleMetrics* allele = records.at(e.pos).allele(types::base_from_char(base));
            const auto ours = allele != nullptr ? std::make_pair(allele->strand_count.ot, allele->strand_count.ob)
                                                : std::make_pair(0u, 0u);
            const auto it = counts.find(base);
            EXPECT_EQ(ours, it != counts.end() ? it->second : std::make_pair(0u, 0u)) << e.pos << " " << base;
        }
    }
    EXPECT_EQ(records.at(100).pos_metrics.cpg, metrics::InCpG::C);
    EXPECT_EQ(records.at(101).pos_metrics.cpg, metrics::InCpG::G);
}

}  // namespace
}  // namespace meltova::process
