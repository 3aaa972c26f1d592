// The rows of hand-made reads over a reference of A's with CpGs at 10-11, 99-100 and 150-151 (0-based).
#include "call_reads/process_region.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hts_fixture.hpp"

namespace meltova::call_reads {
namespace {

using testing::SamRecord;
using Positions = std::vector<std::uint64_t>;

// Builds a reference of 300 A's with C-G pairs at 10-11, 99-100 and 150-151. Each CpG is then the
// only C or G in its stretch, so any other base in a read is a deliberate change.
std::string make_reference() {
    std::string bases(300, 'A');
    for (const std::size_t c : {10, 99, 150}) {
        bases[c] = 'C';
        bases[c + 1] = 'G';
    }
    return bases;
}

// The position lists of one row, for comparison.
struct Lists {
    // Holds five lists in the order the expectations use: modified, unmodified and SNP CpG
    // positions, then modified and unmodified de novo positions.
    Positions mod, unmod, snp, mod_denovo, unmod_denovo;
    friend bool operator==(const Lists&, const Lists&) = default;
};

// Copies each of the row's lists into a vector, so a row compares against literals whatever
// container it uses.
Lists lists_of(const bed::PerRead& row) {
    const auto vec = [](const auto& list) { return Positions(list.begin(), list.end()); };
    return {vec(row.mod_cpgs), vec(row.unmod_cpgs), vec(row.snp_cpgs), vec(row.mod_denovos), vec(row.unmod_denovos)};
}

// Prints the lists in braces so that gtest shows both sides when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Lists& lists) {
    const auto print = [&](const Positions& list) {
        out << "{";
        for (const std::uint64_t p : list) out << p << " ";
        out << "} ";
    };
    for (const Positions* list : {&lists.mod, &lists.unmod, &lists.snp, &lists.mod_denovo, &lists.unmod_denovo})
        print(*list);
    return out;
}

class RegionProcessing : public ::testing::Test {
  protected:
    RegionProcessing() : reference_(make_reference()) {
        // chr2 is all A's, with no CpG, for tests that need a second contig.
        fasta_ = testing::write_fasta(dir_, "ref.fa", {{"chr1", reference_}, {"chr2", std::string(300, 'A')}});
    }

    // A read of the reference from the 0-based `start`, `length` bases, with `changes` (read index, base) applied,
    // whose mate maps at 200 on the same contig.
    SamRecord read(std::string name, std::uint16_t flag, std::uint64_t start, std::size_t length = 20,
                   std::vector<std::pair<std::size_t, char>> changes = {}) const {
        std::string seq = reference_.substr(start, length);
        for (const auto& [index, base] : changes) seq[index] = base;
        // SAM positions are 1-based, hence start + 1. The CIGAR is all matches and the quality
        // string is empty.
        SamRecord record = testing::sam_record(std::move(name), flag, start + 1, std::to_string(length) + "M", seq, "");
        record.next_contig = "=";
        // The mate sits at 1-based 201 (0-based 200) on the same contig, away from every read
        // start used in these tests.
        record.next_pos = 201;
        record.template_length = 215;
        return record;
    }

    // A BGZF calls BED with tabix index: (0-based position, beta, de novo).
    std::string calls_bed(const std::vector<std::tuple<std::uint64_t, const char*, bool>>& calls) const {
        std::string text;
        for (const auto& [pos, beta, denovo] : calls) {
            // Each call becomes one line with beta in the fifth column, and "NEW" in the last for
            // a de novo call or "." otherwise. The other columns are fixed.
            text += "chr1\t" + std::to_string(pos) + "\t" + std::to_string(pos + 1) + "\t.\t" + beta +
                    "\t+\t1\t1\t0\t0\t5\tC/T\t0\t0\t" + (denovo ? "NEW" : ".") + "\n";
        }
        const std::string path = dir_.file("calls.bed").string();
        // The shell writes the text, bgzip -f replaces any earlier calls.bed.gz, and tabix indexes
        // it as BED so the calls reader can query it.
        testing::run("printf '" + text + "' > '" + path + "' && bgzip -f '" + path + "' && tabix -p bed '" + path +
                     ".gz'");
        return path + ".gz";
    }

    // Same as run_counted, but keeps only the rows and drops the count of reads that were too
    // long.
    Result<std::vector<bed::PerRead>> run(std::vector<SamRecord> records, const PerReadParams& params,
                                          std::uint64_t start = 0, std::uint64_t end = 300,
                                          std::optional<std::string> calls = std::nullopt) {
        MELTOVA_TRY_ASSIGN(RegionRows region, run_counted(std::move(records), params, start, end, std::move(calls)));
        return std::move(region.rows);
    }

    Result<RegionRows> run_counted(std::vector<SamRecord> records, const PerReadParams& params, std::uint64_t start = 0,
                                   std::uint64_t end = 300, std::optional<std::string> calls = std::nullopt) {
        // Each call writes a BAM with a new number in its name, so runs within one test never
        // reuse a file. The header lists both contigs at 300 bases.
        const std::string bam = testing::write_alignments(dir_, "reads" + std::to_string(count_++) + ".bam",
                                                          testing::sam_header({{"chr1", 300}, {"chr2", 300}}),
                                                          std::move(records), testing::Format::Bam, fasta_);
        auto readers = sequence::ReaderParams{bam, fasta_, std::nullopt}.readers();
        if (!readers.ok()) return std::move(readers).error();
        std::optional<bed::MeltovaBedReader> calls_reader;
        if (calls) {
            auto opened = bed::MeltovaBedReader::open(*calls);
            if (!opened.ok()) return std::move(opened).error();
            calls_reader.emplace(std::move(opened).value());
        }
        const sequence::ChunkRegion segment{{sequence::ShortString("chr1"), start, end}, 300, 0, 0};
        // Without calls the reader pointer is null, which process_region takes as having no calls.
        return process_region(*readers, calls_reader ? &*calls_reader : nullptr, segment, params);
    }

    testing::TempDir dir_;
    std::string reference_;
    std::string fasta_;
    int count_ = 0;
};

// Reads over [5, 25) showing `at_c` at the CpG's C (read index 5) and `at_g` at its G (read index 6).
struct StrandCase {
    // With start 5, read index 5 sits on the C at 10 and index 6 on the G at 11. The defaults
    // describe a proper pair whose mate is on the same contig at 201.
    const char* what;
    std::uint16_t flag;
    char at_c;
    char at_g;
    Lists want;  // all empty: no row
    std::uint16_t include_flags = 3;
    bool exclude_ambiguous = false;
    bool unpaired = false;
    const char* mate_contig = "=";
    std::uint64_t mate_pos = 201;
};

TEST_F(RegionProcessing, SortsCpGPositionsByStrandAndBase) {
    // The flag bits decide the strand. 99 = 1+2+32+64 (read 1, mate reverse), 147 = 1+2+16+128
    // (read 2, reverse), 97 and 145 are the top strand, judged at the C: T is modified, C
    // unmodified, any other base a SNP, at index 5. 83, 163, 81 and 161 are the bottom strand,
    // judged at the G: A is modified, G unmodified, any other base a SNP, at index 6. 67 has
    // neither read reversed and 115 has both, so neither gives a row.
    const StrandCase cases[] = {
        {"99 OT converted", 99, 'T', 'G', {{5}, {}, {}, {}, {}}},
        {"147 OT unconverted", 147, 'C', 'G', {{}, {5}, {}, {}, {}}},
        {"99 OT other base", 99, 'N', 'A', {{}, {}, {5}, {}, {}}},
        {"99 OT G at the C", 99, 'G', 'G', {{}, {}, {5}, {}, {}}},
        {"83 OB converted", 83, 'C', 'A', {{6}, {}, {}, {}, {}}},
        {"163 OB unconverted", 163, 'T', 'G', {{}, {6}, {}, {}, {}}},
        {"163 OB other base", 163, 'C', 'T', {{}, {}, {6}, {}, {}}},
        {"67 both forward", 67, 'T', 'A', {}},
        {"115 both reverse", 115, 'T', 'A', {}},
        {"65 mate elsewhere, forward", 65, 'T', 'A', {}, 1, false, false, "chr2", 101},
        {"97 mate elsewhere, mate reverse", 97, 'T', 'A', {{5}, {}, {}, {}, {}}, 1, false, false, "chr2", 101},
        {"81 mate elsewhere, reverse", 81, 'T', 'A', {{6}, {}, {}, {}, {}}, 1, false, false, "chr2", 101},
        {"97 mate elsewhere, ambiguous excluded", 97, 'T', 'A', {}, 1, true, false, "chr2", 101},
        {"81 mate elsewhere, ambiguous excluded", 81, 'T', 'A', {}, 1, true, false, "chr2", 101},
        {"161 read 2 mate elsewhere, mate reverse", 161, 'T', 'A', {{6}, {}, {}, {}, {}}, 1, false, false, "chr2", 1},
        {"145 read 2 mate elsewhere, reverse", 145, 'T', 'A', {{5}, {}, {}, {}, {}}, 1, false, false, "chr2", 1},
        {"99 mate at the same start", 99, 'T', 'A', {{5}, {}, {}, {}, {}}, 3, false, false, "=", 6},
        {"99 mate at the same start, ambiguous excluded", 99, 'T', 'A', {}, 3, true, false, "=", 6},
        {"83 proper pair, ambiguous excluded", 83, 'T', 'A', {{6}, {}, {}, {}, {}}, 3, true},
        {"unpaired forward", 0, 'T', 'A', {{5}, {}, {}, {}, {}}, 3, false, true, "*", 0},
        {"unpaired reverse", 16, 'T', 'A', {{6}, {}, {}, {}, {}}, 3, false, true, "*", 0},
        {"unpaired ignores the pair bits", 99, 'C', 'A', {{}, {5}, {}, {}, {}}, 3, false, true},
        {"unpaired read without --unpaired", 0, 'T', 'A', {}},
    };
    // Cases with the mate on chr2 lack the proper-pair bit 0x2, so they lower include_flags to 1.
    // Excluding ambiguous reads drops those with the mate elsewhere or at the same start, but
    // keeps a proper pair. With --unpaired only the reverse bit counts: 0 is top, 16 is bottom,
    // and 99 is read as forward. Flag 0 without --unpaired fails include_flags 3.
    for (const StrandCase& c : cases) {
        SamRecord record = read("r", c.flag, 5, 20, {{5, c.at_c}, {6, c.at_g}});
        record.next_contig = c.mate_contig;
        record.next_pos = c.mate_pos;
        PerReadParams params;
        params.read_flags.include_flags = c.include_flags;
        params.exclude_ambiguous = c.exclude_ambiguous;
        params.unpaired = c.unpaired;
        auto rows = run({record}, params);
        ASSERT_TRUE(rows.ok()) << c.what << ": " << rows.error().one_line();
        if (c.want == Lists{}) {
            EXPECT_TRUE(rows->empty()) << c.what;
            continue;
        }
        ASSERT_EQ(rows->size(), 1u) << c.what;
        const bed::PerRead& row = rows->front();
        EXPECT_EQ(lists_of(row), c.want) << c.what;
        // Each case with a row sees exactly one CpG, and the row repeats the read's flag.
        EXPECT_EQ(row.num_cpg, 1u) << c.what;
        EXPECT_EQ(row.num_mod, c.want.mod.size()) << c.what;
        EXPECT_EQ(row.flag, c.flag) << c.what;
    }
}

TEST_F(RegionProcessing, FillsTheAlignmentColumns) {
    SamRecord record = testing::sam_record("pair/1", 83, 6, "3S10M2D5M1I4M", std::string(23, 'A'), "", 37);
    // Index 3 + 5 = 8 sits on the C at 10 and shows C, but this reverse read is judged only at the
    // G.
    record.seq.replace(3 + 5, 1, "C");
    record.next_contig = "=";
    record.next_pos = 1;
    record.template_length = -40;
    auto rows = run({record}, PerReadParams{});
    ASSERT_TRUE(rows.ok()) << rows.error().one_line();
    ASSERT_EQ(rows->size(), 1u);
    const bed::PerRead& row = rows->front();
    EXPECT_EQ(row.chr.view(), "chr1");
    EXPECT_EQ(row.start, 5u);
    EXPECT_EQ(row.end, 5u + 10 + 2 + 5 + 4);
    EXPECT_EQ(row.read_id, "pair/1");
    EXPECT_EQ(row.mapq, 37);
    // The negative template length, -40, is reported as its absolute value.
    EXPECT_EQ(row.insert_size, 40u);
    EXPECT_EQ(row.read_length, 23u);
    EXPECT_EQ(row.orientation(), "-");
    // OB: the G at 11 is read index 3 + 6, position 6 after the soft clip; it shows A.
    EXPECT_EQ(lists_of(row), (Lists{{6}, {}, {}, {}, {}}));
}

// The read starts at 1-based 6 with the C at 10 turned to T. Counted from the first aligned base,
// that C is at 5; with count_clipped the leading soft clip adds its length (3 + 5 = 8). Hard clips
// are not in the sequence and trailing clips come after, so neither moves the position.
TEST_F(RegionProcessing, CountsReadPositionsFromTheFirstAlignedBaseUnlessClippedOnesCount) {
    const struct {
        const char* cigar;
        std::size_t soft;
        std::uint64_t want;
        std::uint64_t want_counted;
    } cases[] = {
        {"20M", 0, 5, 5}, {"3S20M", 3, 5, 8}, {"5H20M", 0, 5, 5}, {"5H3S20M", 3, 5, 8}, {"20M4S", 0, 5, 5},
    };
    for (const auto& c : cases) {
        for (const bool count_clipped : {false, true}) {
            // The soft-clipped bases are T's placed before the aligned part, and seq[soft + 5] is
            // the C at 10.
            std::string seq = std::string(c.soft, 'T') + reference_.substr(5, 20);
            seq[c.soft + 5] = 'T';
            if (std::string_view(c.cigar).ends_with("4S")) seq += "TTTT";
            SamRecord record = testing::sam_record("r", 99, 6, c.cigar, seq, "");
            record.next_contig = "=";
            record.next_pos = 201;
            PerReadParams params;
            params.count_clipped = count_clipped;
            auto rows = run({record}, params);
            ASSERT_TRUE(rows.ok()) << c.cigar << ": " << rows.error().one_line();
            ASSERT_EQ(rows->size(), 1u) << c.cigar;
            EXPECT_EQ(lists_of(rows->front()).mod, Positions{count_clipped ? c.want_counted : c.want})
                << c.cigar << (count_clipped ? " counted" : "");
        }
    }
}

// Only "kept" passes. 0x400 is among the default exclude flags (3852), 97 lacks the proper-pair
// bit that include flags 3 require, 30 bases exceed max_read_length 25, and MAPQ 4 is under
// min_mapq 5.
TEST_F(RegionProcessing, SelectsReadsByFlagsQualityAndLength) {
    std::vector<SamRecord> records = {
        read("kept", 99, 5, 20, {{5, 'T'}}),
        read("duplicate", 99 | 0x400, 5, 20, {{5, 'T'}}),
        read("not proper", 97, 5, 20, {{5, 'T'}}),
        read("long", 99, 5, 30, {{5, 'T'}}),
    };
    records.push_back(read("low mapq", 99, 5, 20, {{5, 'T'}}));
    records.back().mapq = 4;
    PerReadParams params;
    params.max_read_length = 25;
    params.min_mapq = 5;
    auto rows = run(records, params);
    ASSERT_TRUE(rows.ok()) << rows.error().one_line();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().read_id, "kept");
}

// One read covers 30-50 and crosses no CpG; flag 67 has no known strand. Both give rows only with
// all_reads, and then with no positions and num_cpg 0.
TEST_F(RegionProcessing, ReportsReadsWithoutCpGsOnlyWithAllReads) {
    const std::vector<SamRecord> records = {read("no cpg", 99, 30, 20), read("unknown strand", 67, 5, 20)};
    auto defaults = run(records, PerReadParams{});
    ASSERT_TRUE(defaults.ok());
    EXPECT_TRUE(defaults->empty());
    PerReadParams params;
    params.all_reads = true;
    auto all = run(records, params);
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 2u);
    for (const bed::PerRead& row : *all) {
        EXPECT_EQ(row.num_cpg, 0u);
        EXPECT_EQ(lists_of(row), Lists{});
    }
}

TEST_F(RegionProcessing, AddsDeNovoCallsByTheirMethylationWhateverTheStrand) {
    // Calls at 15 and 17 are de novo with high and low beta, the call at 19 is not de novo, and
    // the call at 110 is de novo but outside the segment [0, 100).
    const std::string calls = calls_bed({{15, "0.9", true}, {17, "0.1", true}, {19, "1.0", false}, {110, "0.8", true}});
    // Read positions: 15 -> 10, 17 -> 12; the reference-CpG call at 19 is no de novo site.
    const std::vector<SamRecord> records = {read("ot", 99, 5, 20, {{5, 'T'}}), read("unknown", 67, 5, 20),
                                            read("crossing", 99, 95, 20)};
    PerReadParams params;
    params.all_reads = true;
    // The segment is [0, 100), and all_reads keeps the strandless read as well.
    auto rows = run(records, params, 0, 100, calls);
    ASSERT_TRUE(rows.ok()) << rows.error().one_line();
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ(lists_of((*rows)[0]), (Lists{{5}, {}, {}, {10}, {12}}));
    EXPECT_EQ((*rows)[0].num_cpg, 1u);
    // The strandless read gets the same de novo lists as the top-strand one, but no CpG is counted
    // for it.
    EXPECT_EQ(lists_of((*rows)[1]), (Lists{{}, {}, {}, {10}, {12}}));
    EXPECT_EQ((*rows)[1].num_cpg, 0u);
    // A call past the segment end is still found for a read that starts in the segment.
    EXPECT_EQ(lists_of((*rows)[2]), (Lists{{}, {4}, {}, {15}, {}}));
}

// Uses segments [0, 100) and [100, 200). A read belongs to the segment that holds its start,
// whatever its end, and rows come in order of start: 80, 98, 99.
TEST_F(RegionProcessing, TakesEachReadInTheSegmentOfItsStart) {
    const std::vector<SamRecord> records = {
        read("before", 99, 98, 20),
        read("last base, C of a CpG", 99, 99, 20, {{0, 'T'}}),
        read("first base, G of a CpG", 83, 100, 20, {{0, 'A'}}),
        read("ends at the C", 99, 80, 20, {{19, 'T'}}),
    };
    // The read from 80 ends on the C at 99, and its T there (index 19) counts although the G at
    // 100 lies past the read. The read from 100 begins on that G.
    auto first = run(records, PerReadParams{}, 0, 100);
    auto second = run(records, PerReadParams{}, 100, 200);
    ASSERT_TRUE(first.ok()) << first.error().one_line();
    ASSERT_TRUE(second.ok()) << second.error().one_line();
    ASSERT_EQ(first->size(), 3u);
    EXPECT_EQ((*first)[0].read_id, "ends at the C");
    EXPECT_EQ(lists_of((*first)[0]).mod, Positions{19});
    EXPECT_EQ((*first)[1].read_id, "before");
    EXPECT_EQ((*first)[2].read_id, "last base, C of a CpG");
    EXPECT_EQ(lists_of((*first)[2]).mod, Positions{0});
    ASSERT_EQ(second->size(), 1u);
    EXPECT_EQ(second->front().read_id, "first base, G of a CpG");
    EXPECT_EQ(lists_of(second->front()).mod, Positions{0});
}

TEST_F(RegionProcessing, NeverCountsTheContigsFirstBaseForTheBottomStrand) {
    std::string bases(300, 'A');
    bases[0] = 'G';
    const std::string fasta = testing::write_fasta(dir_, "g.fa", {{"chr1", bases}, {"chr2", std::string(300, 'A')}});
    // fasta_ and reference_ are replaced before run() and read(), which use both. The G at 0 has
    // no base before it, so a bottom-strand read showing A there has no CpG to count.
    fasta_ = fasta;
    reference_ = bases;
    PerReadParams params;
    params.all_reads = true;
    auto rows = run({read("r", 83, 0, 20, {{0, 'A'}})}, params, 0, 100);
    ASSERT_TRUE(rows.ok()) << rows.error().one_line();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().num_cpg, 0u);
}

TEST_F(RegionProcessing, ReadsReachingPastTheMarginStillGetTheirRows) {
    // Without a margin, the reference and the calls are fetched for what the segment's reads cover.
    PerReadParams params;
    params.segment_overlap = 0;
    const std::string calls = calls_bed({{145, "0.9", true}});
    std::vector<SamRecord> records = {read("inside", 99, 5, 20, {{5, 'T'}}), read("crossing", 99, 95, 20)};
    // A long deletion and a long skip between the CpGs at 10 and 150.
    records.push_back(testing::sam_record("deletion", 99, 9, "4M130D6M", "AACG" + reference_.substr(142, 6), ""));
    // The skip read shows T at the C (modified), while the deletion read shows C (unmodified).
    records.push_back(testing::sam_record("skip", 99, 9, "4M130N6M", "AATG" + reference_.substr(142, 6), ""));
    for (SamRecord& record : records) {
        record.next_contig = "=";
        record.next_pos = 201;
    }
    records.push_back(read("end_cpg", 99, 90, 10));
    auto rows = run(records, params, 0, 100, calls);
    ASSERT_TRUE(rows.ok()) << rows.error().one_line();
    std::map<std::string, Lists> by_name;
    for (const bed::PerRead& row : *rows) by_name[row.read_id] = lists_of(row);
    EXPECT_EQ(by_name.at("inside"), (Lists{{5}, {}, {}, {}, {}}));
    EXPECT_EQ(by_name.at("crossing"), (Lists{{}, {4}, {}, {}, {}}));
    // The de novo call at 145 lies past the segment and its margin.
    EXPECT_EQ(by_name.at("deletion"), (Lists{{}, {2}, {}, {7}, {}}));
    EXPECT_EQ(by_name.at("skip"), (Lists{{2}, {}, {}, {7}, {}}));
    // The read's last base is the C of the CpG at 99-100: the G after it counts.
    EXPECT_EQ(by_name.at("end_cpg"), (Lists{{}, {9}, {}, {}, {}}));

    // The same reads from the whole contig as one segment with the default margin: the same rows.
    auto whole = run(records, PerReadParams{}, 0, 300, calls);
    ASSERT_TRUE(whole.ok()) << whole.error().one_line();
    std::map<std::string, Lists> whole_by_name;
    for (const bed::PerRead& row : *whole) whole_by_name[row.read_id] = lists_of(row);
    for (const auto& [name, lists] : by_name) EXPECT_EQ(whole_by_name.at(name), lists) << name;
}

// A 10-base read at 0-based 295 runs past the 300-base contig. The CpG set at 295-296 is its index
// 0 and shows C, so the row lists it as unmodified.
TEST_F(RegionProcessing, AReadHangingOffTheContigEndKeepsItsRow) {
    SamRecord off_end = testing::sam_record("off_end", 99, 296, "10M", "CGAAAAAAAA", "");
    off_end.next_contig = "=";
    off_end.next_pos = 201;
    std::string bases = make_reference();
    bases[295] = 'C';
    bases[296] = 'G';
    fasta_ = testing::write_fasta(dir_, "end.fa", {{"chr1", bases}, {"chr2", std::string(300, 'A')}});
    // The segment [200, 300) is the last one of the contig.
    auto rows = run({off_end}, PerReadParams{}, 200, 300);
    ASSERT_TRUE(rows.ok()) << rows.error().one_line();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(lists_of(rows->front()), (Lists{{}, {0}, {}, {}, {}}));
}

// Reads of 20, 30 and 40 bases face a 25-base limit. That leaves one row, and the two longer reads
// are counted instead of listed.
TEST_F(RegionProcessing, CountsTheReadsLongerThanTheLimit) {
    PerReadParams params;
    params.max_read_length = 25;
    auto region = run_counted({read("short", 99, 5, 20), read("long", 99, 5, 30), read("longer", 99, 8, 40)}, params);
    ASSERT_TRUE(region.ok()) << region.error().one_line();
    EXPECT_EQ(region->rows.size(), 1u);
    EXPECT_EQ(region->too_long, 2u);
}

TEST_F(RegionProcessing, GivesTheSameRowsWhenOneWorkerReadsSegmentAfterSegment) {
    // No margin, so that long reads grow the window; de novo calls on chr1 only; chr2 has no CpG.
    PerReadParams params;
    params.segment_overlap = 0;
    params.all_reads = true;
    params.max_read_length = 25;
    const std::string calls = calls_bed({{12, "0.9", true}, {15, "0.1", true}, {145, "0.8", true}});
    // "late" is a bottom-strand read from 140 whose index 11 is the G at 151, shown as A. "too
    // long" exceeds the 25-base limit and is only counted.
    std::vector<SamRecord> records = {read("early", 99, 5, 20, {{5, 'T'}}), read("crossing", 83, 95, 20),
                                      read("late", 163, 140, 20, {{11, 'A'}}), read("too long", 99, 30, 30)};
    records.push_back(testing::sam_record("deletion", 99, 9, "4M130D6M", "AACG" + reference_.substr(142, 6), ""));
    for (SamRecord& record : records) {
        record.next_contig = "=";
        record.next_pos = 201;
    }
    // Reads on chr2 at 3, 10 and 140 reuse chr1's offsets on a contig without CpGs.
    for (const std::uint64_t start : {3, 10, 140}) {
        records.push_back(
            testing::sam_record("chr2_" + std::to_string(start), 99, start + 1, "20M", std::string(20, 'A'), ""));
        records.back().contig = "chr2";
        records.back().next_contig = "=";
        records.back().next_pos = 201;
    }
    const std::string bam =
        testing::write_alignments(dir_, "segments.bam", testing::sam_header({{"chr1", 300}, {"chr2", 300}}), records,
                                  testing::Format::Bam, fasta_);
    auto readers = sequence::ReaderParams{bam, fasta_, std::nullopt}.readers();
    ASSERT_TRUE(readers.ok()) << readers.error().one_line();
    auto calls_reader = bed::MeltovaBedReader::open(calls);
    ASSERT_TRUE(calls_reader.ok()) << calls_reader.error().one_line();

    // A long segment then shorter ones, another contig over the same offsets, and the first segment again.
    const std::pair<const char*, std::pair<std::uint64_t, std::uint64_t>> segments[] = {
        {"chr1", {0, 100}}, {"chr1", {100, 300}}, {"chr2", {0, 100}}, {"chr2", {100, 300}}, {"chr1", {0, 100}},
    };
    // One RegionReads serves every segment in turn. Returning to chr1 [0, 100) last checks,
    // against a fresh process_region, that start() leaves nothing over from the segments before.
    RegionReads reads(params);
    for (const auto& [contig, bounds] : segments) {
        const sequence::ChunkRegion segment{{sequence::ShortString(contig), bounds.first, bounds.second}, 300, 0, 0};
        const std::string what = std::string(contig) + ":" + std::to_string(bounds.first);
        auto fresh = process_region(*readers, &*calls_reader, segment, params);
        ASSERT_TRUE(fresh.ok()) << what << ": " << fresh.error().one_line();
        // Every segment has at least one row, so the comparison cannot pass on two empty results.
        EXPECT_FALSE(fresh->rows.empty()) << what;
        ASSERT_TRUE(reads.start(*readers, &*calls_reader, segment).ok()) << what;
        std::vector<bed::PerRead> reused;
        // next() yields a pointer to the next row, and a null pointer ends the segment. Each row
        // is copied out as it comes.
        while (true) {
            auto row = reads.next();
            ASSERT_TRUE(row.ok()) << what << ": " << row.error().one_line();
            if (*row == nullptr) break;
            reused.push_back(**row);
        }
        EXPECT_EQ(reused, fresh->rows) << what;
        EXPECT_EQ(reads.too_long(), fresh->too_long) << what;
        // chr2 rows must carry no positions, showing that nothing from chr1 reaches them.
        if (contig == std::string_view("chr2")) {
            for (const bed::PerRead& row : reused) EXPECT_EQ(lists_of(row), Lists{}) << what << " " << row.read_id;
        }
    }
}

// The BAM header lists only chr1, so fetching chr2:10-20 fails. The outer message names the
// region, and the one beneath it the segment.
TEST_F(RegionProcessing, FailsForAContigMissingFromTheAlignments) {
    const std::string bam = testing::write_alignments(dir_, "chr1only.bam", testing::sam_header({{"chr1", 300}}), {},
                                                      testing::Format::Bam, fasta_);
    auto readers = sequence::ReaderParams{bam, fasta_, std::nullopt}.readers();
    ASSERT_TRUE(readers.ok());
    const sequence::ChunkRegion segment{{sequence::ShortString("chr2"), 10, 20}, 300, 0, 0};
    auto rows = process_region(*readers, nullptr, segment, PerReadParams{});
    ASSERT_FALSE(rows.ok());
    const std::vector<std::string> chain = rows.error().chain();
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[0], "Could not fetch region `chr2:10-20` from BAM file");
    EXPECT_EQ(chain[1], "Could not fetch segment from BAM file");
}

}  // namespace
}  // namespace meltova::call_reads
