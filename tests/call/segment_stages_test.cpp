/*
 * Tests the per-segment stages of calling: readers are opened on a small simulated TAPS fixture,
 * get_pileups collects one chunk of chr1, and process_region turns the pileups into position
 * records. SegmentStages::run drives that chain and returns the records keyed by position,
 * checking they arrive in strictly ascending order. The tests compare runs that must agree: fresh
 * or reused scratch, any window of candidates, and M or =/X CIGARs. They also check which
 * positions are kept: CpGs, candidates, de novo CpG partners and the segment's core. A few helpers
 * rewrite the fixture's alignments into new BAM copies.
 */
#include <array>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call/process/segment_stages/process_region.hpp"
#include "metrics/methylation/methylation_evidence.hpp"
#include "segment_fixtures.hpp"
#include "sequence/readers.hpp"
#include "simulated_taps.hpp"
#include "support/log_capture.hpp"

namespace meltova::process::segment_stages {
namespace {

using metrics::AltCall;
using metrics::Methylated;
using types::Base;

// The CIGAR of an alignment at 0-based `ref_pos` with its M operations split into = and X runs against `reference`.
std::string eqx_cigar(const std::string& cigar, const std::string& seq, const std::string& reference,
                      std::size_t ref_pos) {
    // Builds the new CIGAR one operation at a time, tracking the read offset in `query` and the
    // reference offset in `ref_pos`.
    std::string out;
    std::size_t query = 0;
    std::istringstream ops(cigar);
    std::size_t length = 0;
    char op = 0;
    // Reads "length op" pairs: "5S95M" gives (5, S) then (95, M).
    while (ops >> length >> op) {
        if (op != 'M') {
            out += std::to_string(length) + op;
            if (op == 'S' || op == 'I') query += length;
            if (op == 'D' || op == 'N') ref_pos += length;
            continue;
        }
        // Splits one M into runs of matches and mismatches: read "ACGT" against reference "ACTT"
        // under 4M gives "2=1X1=".
        for (std::size_t i = 0; i < length;) {
            // Bases are compared as raw characters, so a lowercase reference base counts as a
            // mismatch against an uppercase read base.
            const bool equal = seq[query + i] == reference[ref_pos + i];
            std::size_t run = 0;
            while (i + run < length && (seq[query + i + run] == reference[ref_pos + i + run]) == equal) ++run;
            out += std::to_string(run) + (equal ? '=' : 'X');
            i += run;
        }
        query += length;
        ref_pos += length;
    }
    return out;
}

// The fixture's alignments as SAM records.
std::vector<testing::SamRecord> fixture_records(const testing::SimulatedTaps& taps) {
    std::vector<testing::SamRecord> records;
    // samtools view without -h prints only alignment lines, so every line is a record.
    std::istringstream lines(testing::run("samtools view " + taps.bam));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, '\t');) fields.push_back(field);
        testing::SamRecord record;
        // Only the eleven mandatory SAM columns are kept; optional tags are dropped. pos keeps
        // SAM's 1-based value.
        record.name = fields[0];
        record.flag = static_cast<std::uint16_t>(std::stoi(fields[1]));
        record.contig = fields[2];
        record.pos = std::stoull(fields[3]);
        record.mapq = static_cast<std::uint8_t>(std::stoi(fields[4]));
        record.cigar = fields[5];
        record.next_contig = fields[6];
        record.next_pos = std::stoull(fields[7]);
        record.template_length = std::stoll(fields[8]);
        record.seq = fields[9];
        record.qual = fields[10];
        records.push_back(record);
    }
    return records;
}

std::string write_copy(const test_support::TempDir& dir, std::string_view name, const testing::SimulatedTaps& taps,
                       std::vector<testing::SamRecord> records) {
    // The copy gets a header with chr1 of 300 bases and is written as BAM against the fixture's
    // reference.
    return testing::write_alignments(dir, name, testing::sam_header({{"chr1", 300}}), std::move(records),
                                     testing::Format::Bam, taps.fasta);
}

// A copy of the fixture's alignments as aligners with --eqx write them: CIGAR = and X in place of M.
std::string write_eqx_copy(const test_support::TempDir& dir, const testing::SimulatedTaps& taps) {
    std::vector<testing::SamRecord> records = fixture_records(taps);
    for (testing::SamRecord& record : records) {
        // record.pos is 1-based while eqx_cigar indexes the reference from 0, hence the minus one.
        record.cigar = eqx_cigar(record.cigar, record.seq, taps.reference, record.pos - 1);
    }
    return write_copy(dir, "eqx", taps, std::move(records));
}

// Each test writes its own fixture into a fresh temporary directory. Scoring is off unless a test
// turns it on.
class SegmentStages : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fixture BAM and FASTA, its reference text, and the covered CpGs used below.
        taps_ = testing::write_simulated_taps(dir_);
        params_.ml.no_ml = true;
    }

    // The records of the chunk [start, end) with the given overlaps, or the failure; in `scratch` when given, in
    // windows of `window` candidates.
    std::map<std::uint32_t, metrics::PileupMetrics> run(std::uint64_t start, std::uint64_t end,
                                                        std::uint64_t overlap_start = 0, std::uint64_t overlap_end = 0,
                                                        SegmentScratch* scratch = nullptr,
                                                        std::size_t window = kWindowCandidates) {
        // Readers are opened on each call, so a test that points taps_.bam at a rewritten copy
        // gets that copy on its next run.
        auto readers = sequence::ReaderParams{taps_.bam, taps_.fasta, std::nullopt}.readers();
        EXPECT_TRUE(readers.ok()) << readers.error().one_line();
        // The second field, 300, matches chr1's length in the fixture header.
        const sequence::ChunkRegion chunk{sequence::Region{"chr1", start, end}, 300, overlap_start, overlap_end};
        auto pileups = get_pileups(*readers, chunk, params_.variant_calling, require_tags::TagRequirement{});
        EXPECT_TRUE(pileups.ok()) << pileups.error().one_line();
        std::optional<ml::GpuMeltovaModel> no_gpu;
        // Without scratch, the overload that takes neither scratch nor window is used, giving the
        // baseline the other runs are compared against.
        auto records = scratch != nullptr
                           ? process_region(std::move(*pileups), params_, model_, no_gpu, *scratch, window)
                           : process_region(std::move(*pileups), params_, model_, no_gpu);
        EXPECT_TRUE(records.ok()) << records.error().one_line();
        std::map<std::uint32_t, metrics::PileupMetrics> by_position;
        std::uint32_t last = 0;
        for (metrics::PileupMetrics& record : *records) {
            // Positions must come out strictly increasing; a repeated position would fail here and
            // would also be dropped by emplace.
            EXPECT_TRUE(by_position.empty() || record.pileup.pos > last) << "out of order at " << record.pileup.pos;
            last = static_cast<std::uint32_t>(record.pileup.pos);
            by_position.emplace(last, std::move(record));
        }
        return by_position;
    }

    // The positions of the reference CpGs in [start, end).
    std::vector<std::uint32_t> cpg_positions(std::uint32_t start, std::uint32_t end) const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t pos = start; pos < end; ++pos) {
            if (taps_.reference.compare(pos, 2, "CG") == 0 ||
                (pos > 0 && taps_.reference.compare(pos - 1, 2, "CG") == 0)) {
                out.push_back(pos);
            }
        }
        return out;
    }

    // Map keys come out ascending, so this gives the record positions in order.
    static std::vector<std::uint32_t> positions(const std::map<std::uint32_t, metrics::PileupMetrics>& records) {
        std::vector<std::uint32_t> out;
        for (const auto& [pos, record] : records) out.push_back(pos);
        return out;
    }

    test_support::TempDir dir_;
    testing::SimulatedTaps taps_;
    call::CallParams params_;
    ml::MachineLearning model_;
};

// The six segments vary in span and overlaps. They include a one-base segment, which may give no
// records. The last repeats the first after the scratch has served all the others.
TEST_F(SegmentStages, GiveTheSameRecordsInScratchReusedAcrossSegments) {
    // A worker's scratch still holds the last segment's columns and candidates when the next segment starts.
    SegmentScratch scratch;
    const std::vector<std::array<std::uint64_t, 4>> segments = {{0, 300, 0, 0},    {100, 140, 10, 10}, {0, 120, 0, 20},
                                                                {100, 300, 20, 0}, {60, 61, 0, 0},     {0, 300, 0, 0}};
    for (const auto& [start, end, overlap_start, overlap_end] : segments) {
        SCOPED_TRACE(::testing::Message() << "segment [" << start << ", " << end << ")");
        const auto fresh = run(start, end, overlap_start, overlap_end);
        const auto reused = run(start, end, overlap_start, overlap_end, &scratch);
        // A segment longer than one base must yield records, so the equality below compares real
        // output.
        EXPECT_FALSE(fresh.empty() && end - start > 1);
        EXPECT_EQ(reused, fresh);
    }
}

// A worker scores and finishes a segment's candidates a window at a time; each candidate still sees its neighbours
// across windows, for the scores, the partner flags and the calls, so any window gives the records of one window.
TEST_F(SegmentStages, GiveTheSameRecordsForAnyWindowOfCandidates) {
    // T reads at 110, outside the CpGs, and at the CpGs make candidates next to each other.
    taps_ = testing::write_simulated_taps(dir_, 110);
    // The first pass runs unscored. The second turns scoring on with a random model and keeps it
    // for the rest of the test.
    for (const bool scored : {false, true}) {
        SCOPED_TRACE(scored ? "scored" : "without scores");
        if (scored) {
            params_.ml.no_ml = false;
            model_ = calc_ml_test::state_with(calc_ml_test::random_model(8), 0.5);
        }
        SegmentScratch scratch;
        // A window of 100000 exceeds any candidate count here, so the whole segment is one window
        // and serves as the reference result.
        const auto whole = run(0, 300, 0, 0, &scratch, 100000);
        ASSERT_GT(whole.size(), 8u);
        for (const std::size_t window : {1, 2, 3, 5, 16}) {
            EXPECT_EQ(run(0, 300, 0, 0, &scratch, window), whole) << "window " << window;
            // The sub-chunk [100, 141) puts candidates at the segment edges. It is also compared
            // across windows, against its own single-window run.
            EXPECT_EQ(run(100, 141, 0, 0, &scratch, window), run(100, 141, 0, 0, &scratch, 100000))
                << "window " << window;
        }
    }
}

TEST_F(SegmentStages, KeepOnlyCpGsAndCandidatesWithTheirCalls) {
    const auto records = run(0, 300);
    // Every candidate of the fixture lies in a CpG, so exactly the covered CpG positions [50, 150) remain.
    EXPECT_EQ(positions(records), cpg_positions(50, 150));
    for (const auto& [pos, record] : records) {
        // Every kept record must be tagged set, covered and CpG, and carry a genotype.
        EXPECT_TRUE(record.tags.set && record.tags.covered && record.tags.cpg) << pos;
        EXPECT_TRUE(record.pos_metrics.extended.genotype.has_value()) << pos;
        // The stored strand information must equal what methylation evidence recomputes from the
        // finished record.
        EXPECT_EQ(record.pos_metrics.extended.methylation_strand_info,
                  methylation::from_pileup_with_methylation(record))
            << pos;
    }

    // Without scores an allele passes when it has no FILTER id: the T reads at the first CpG's C (mid-read) are
    // called a variant, the T allele at 140 (read position 0.9) carries "m_pos" and is methylation evidence.
    const metrics::Alt& mid_read = records.at(100).alts.at(0);
    EXPECT_TRUE(mid_read.filters.filters.filters.empty());
    EXPECT_EQ(metrics::debug_string(mid_read.call), "RealVariant");
    EXPECT_TRUE(records.at(100).tags.variant);
    const metrics::Alt& late = records.at(140).alts.at(0);
    EXPECT_EQ(std::vector<std::string>(late.filters.filters.filters.begin(), late.filters.filters.filters.end()),
              std::vector<std::string>{"m_pos"});
    EXPECT_EQ(metrics::debug_string(late.call), "MethylationEvidenceOnly { for_base: C }");
    EXPECT_FALSE(records.at(140).tags.variant);
    // The CpG at 120 is kept as a record but has no methylation evidence.
    EXPECT_EQ(records.at(120).pos_metrics.extended.methylated, Methylated(Methylated::NoEvidence{}));
}

// In these cases the core runs from start + overlap_start to end - overlap_end. For [0, 300) with
// overlaps 101/159 that is [101, 141), and with 100/160 it is [100, 140). [0, 120) with an end
// overlap of 200 leaves no core and no records.
TEST_F(SegmentStages, TrimToTheCoreOfTheSegment) {
    const struct {
        std::uint64_t start, end, overlap_start, overlap_end;
        std::uint32_t core_start, core_end;
    } cases[] = {
        {0, 300, 0, 0, 0, 300},       {100, 141, 0, 0, 100, 141}, {0, 300, 101, 159, 101, 141},
        {0, 300, 100, 160, 100, 140}, {0, 120, 0, 200, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::uint32_t> core;
        for (const std::uint32_t pos : cpg_positions(50, 150)) {
            if (pos >= c.core_start && pos < c.core_end) core.push_back(pos);
        }
        EXPECT_EQ(positions(run(c.start, c.end, c.overlap_start, c.overlap_end)), core)
            << c.start << "-" << c.end << " overlaps " << c.overlap_start << "/" << c.overlap_end;
    }
}

TEST_F(SegmentStages, DropCandidatesOutsideCpGsWithCpgsOnly) {
    // A T read at 110, outside any CpG, makes a candidate that only -c drops.
    taps_ = testing::write_simulated_taps(dir_, 110);
    // Without -c the non-CpG candidate at 110 is a record.
    EXPECT_TRUE(run(0, 300).contains(110));
    params_.record_filters.cpgs_only = true;
    const auto records = run(0, 300);
    EXPECT_FALSE(records.contains(110));
    // With -c the result is exactly the covered reference CpGs again.
    EXPECT_EQ(positions(records), cpg_positions(50, 150));
}

TEST_F(SegmentStages, KeepTheReferencePartnersOfDeNovoCpGs) {
    // Reads that show G after a reference C, and C before a reference G, outside the reference CpGs: the C and the
    // G, whose own reads show only the reference base, become records as the partners of the de novo CpGs.
    const std::string& reference = taps_.reference;
    // Rejects a position within one base of any listed position: for 100 that rules out 99, 100
    // and 101.
    const auto free = [&](std::uint32_t pos) {
        for (const std::uint32_t used : {99, 100, 101, 102, 110, 119, 120, 121, 122, 139, 140, 141, 142}) {
            if (pos + 1 >= used && pos <= used + 1) return false;
        }
        return true;
    };
    std::uint32_t c_partner = 0;
    std::uint32_t g_partner = 0;
    // Searches [60, 140) for a C followed by neither G nor C and a G preceded by neither C nor G.
    // The G must lie more than three bases past the chosen C, when one has been found first.
    for (std::uint32_t pos = 60; pos + 1 < 140; ++pos) {
        if (!free(pos) || !free(pos + 1)) continue;
        if (c_partner == 0 && reference[pos] == 'C' && reference[pos + 1] != 'G' && reference[pos + 1] != 'C') {
            c_partner = pos;
        } else if (g_partner == 0 && reference[pos + 1] == 'G' && reference[pos] != 'C' && reference[pos] != 'G' &&
                   (c_partner == 0 || pos > c_partner + 3)) {
            g_partner = pos + 1;
        }
    }
    // Zero means no suitable position was found, since the search starts at 60.
    ASSERT_NE(c_partner, 0u);
    ASSERT_NE(g_partner, 0u);
    std::vector<testing::SamRecord> records = fixture_records(taps_);
    for (testing::SamRecord& record : records) {
        // Only plain all-M alignments are allowed, so read offset pos - start maps one-to-one onto
        // the reference.
        ASSERT_EQ(record.cigar, std::to_string(record.seq.size()) + "M");
        const std::size_t start = record.pos - 1;
        for (const auto& [pos, base] :
             {std::pair<std::size_t, char>{c_partner + 1, 'G'}, std::pair<std::size_t, char>{g_partner - 1, 'C'}}) {
            // Every read covering the site now shows G after the chosen C and C before the chosen
            // G, forming two CpGs absent from the reference.
            if (start <= pos && pos < start + record.seq.size()) record.seq[pos - start] = base;
        }
    }
    taps_.bam = write_copy(dir_, "denovo", taps_, std::move(records));

    for (const bool cpgs_only : {false, true}) {
        SCOPED_TRACE(cpgs_only ? "CpGs only" : "all positions");
        params_.record_filters.cpgs_only = cpgs_only;
        const auto found = run(0, 300);
        ASSERT_TRUE(found.contains(c_partner)) << c_partner;
        ASSERT_TRUE(found.contains(g_partner)) << g_partner;
        // Each partner is kept, with or without -c, and tagged by which side of the de novo CpG it
        // is.
        EXPECT_EQ(found.at(c_partner).pos_metrics.extended.denovo_adj, metrics::DenovoAdjecent::ThisIsTheMatchingC);
        EXPECT_EQ(found.at(g_partner).pos_metrics.extended.denovo_adj, metrics::DenovoAdjecent::ThisIsTheMatchingG);
        for (const std::uint32_t partner : {c_partner, g_partner}) {
            // The partners have no alternative alleles and more than five reads, so they are kept
            // only because of the CpG next to them.
            EXPECT_TRUE(found.at(partner).alts.empty()) << partner;
            EXPECT_GT(found.at(partner).pileup.reads.size(), 5u) << partner;
        }
        // The changed bases next to the partners are records too.
        EXPECT_TRUE(found.contains(c_partner + 1));
        EXPECT_TRUE(found.contains(g_partner - 1));
    }
}

TEST_F(SegmentStages, GiveTheSameRecordsForAlignmentsWrittenWithEqualsAndX) {
    const auto with_m = run(0, 300);
    ASSERT_FALSE(with_m.empty());
    // Checks that position 100 counts aligned bases before the rewrite, so equal records below
    // cannot come from both runs counting none.
    EXPECT_GT(with_m.at(100).ref_metrics.num_aligned_bases.value, 0.0);
    taps_.bam = write_eqx_copy(dir_, taps_);
    // Column 6 is the CIGAR. The copy must use no M and show at least one X, so the rewrite really
    // exercised mismatches.
    const std::string copy = testing::run("samtools view " + taps_.bam + " | cut -f 6 | sort -u");
    ASSERT_EQ(copy.find('M'), std::string::npos) << copy;
    ASSERT_NE(copy.find('X'), std::string::npos) << copy;
    EXPECT_TRUE(run(0, 300) == with_m);
}

TEST_F(SegmentStages, LogAnEmptySegment) {
    std::map<std::uint32_t, metrics::PileupMetrics> records;
    // Reads cover only [50, 150), so [200, 300) has no pileups worth keeping and returns no
    // records, with a debug message.
    const std::string log = test_support::captured_log("meltova=debug", [&] { records = run(200, 300); });
    EXPECT_TRUE(records.empty());
    EXPECT_NE(log.find("No relevant pileups found in region"), std::string::npos) << log;
    const std::string collected = test_support::captured_log("meltova=debug", [&] { run(0, 300); });
    // A full run must log the number of pileups it collected, equal to the count of covered CpG
    // positions.
    const std::string count = std::to_string(cpg_positions(50, 150).size());
    EXPECT_NE(collected.find("Collected pileup metrics count_piles=" + count + " bytes="), std::string::npos)
        << collected;
}

}  // namespace
}  // namespace meltova::process::segment_stages
