#include "call/pileup/pileup.hpp"

#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call/pileup/mate_groups.hpp"
#include "call/pileup/name_buffer.hpp"
#include "call/pileup/pileup_column.hpp"
#include "call/variant_calling/variant_calling_params.hpp"
#include "hts_fixture.hpp"
#include "sequence/segment.hpp"
#include "support/log_capture.hpp"

namespace meltova::pileup {
namespace {

using test_support::captured_log;
using types::Base;
using types::Strand;
using variant_calling::VariantCallingParams;

const std::string kHeader = testing::sam_header({{"chr1", 1000}});

// A column built by hand: records parsed from SAM text, each entry at a query offset.
class Column {
  public:
    // A read covering the column with `base` at query offset 2 (reads are 5 bases "AA?AA", CIGAR 5M).
    Column& read(std::string name, std::uint16_t flag, char base, char quality = 'I', std::uint8_t mapq = 60) {
        return entry(testing::sam_record(std::move(name), flag, 99, "5M", std::string("AA") + base + "AA",
                                         std::string(5, quality), mapq),
                     2);
    }
    Column& entry(const testing::SamRecord& sam, int qpos, bool is_del = false, bool is_refskip = false) {
        records_.push_back(testing::parse_record(kHeader, sam.line()));
        bam_pileup1_t e{};
        e.b = records_.back().get();
        e.cd.i = static_cast<std::int64_t>(entries_.size());
        e.qpos = qpos;
        e.is_del = is_del ? 1 : 0;
        e.is_refskip = is_refskip ? 1 : 0;
        entries_.push_back(e);
        return *this;
    }
    PileupColumn at(std::uint32_t pos) const { return PileupColumn{pos, entries_}; }

  private:
    std::vector<hts::Bam1Ptr> records_;
    std::vector<bam_pileup1_t> entries_;
};

// Segment chr1 [100, 110) with its reference bases.
sequence::Segment segment() {
    const std::string bases = "ACGTRacgtA";
    return sequence::Segment::from_chunk(sequence::ChunkRegion{sequence::Region{"chr1", 100, 110}, 1000, 0, 0},
                                         std::vector<std::uint8_t>(bases.begin(), bases.end()));
}

// The column read through state kept per record, as the segment's stream keeps it: each record worked out once and,
// unless overlapping mates are kept, given its name group.
Result<Pileup> build_from_records(const Column& column, std::uint32_t pos, const VariantCallingParams& params,
                                  bool keep_overlapping) {
    PileupColumn at = column.at(pos);
    std::vector<RecordReads> records;
    MateGroups mates;
    for (const bam_pileup1_t& entry : at.entries) {
        RecordReads record = RecordReads::of(*entry.b);
        record.filter(params.read_masking, params.quality);
        if (!keep_overlapping && record.usable) record.group = mates.enter(record.name(*entry.b), record.name_hash);
        records.push_back(record);
    }
    at.records = records.data();
    at.mates = keep_overlapping ? nullptr : &mates;
    NameCollector names;
    PileupScratch scratch;
    return Pileup::from_hts(at, segment(), params, names, scratch);
}

// The pileup of a column from its names, checked to be the same as the one from per-record state.
Result<Pileup> build(const Column& column, std::uint32_t pos, const VariantCallingParams& params = {},
                     bool keep_overlapping = false) {
    NameCollector names = keep_overlapping ? NameCollector() : NameCollector(params.linear_dedup_threshold);
    PileupScratch scratch;
    Result<Pileup> by_names = Pileup::from_hts(column.at(pos), segment(), params, names, scratch);
    const Result<Pileup> by_records = build_from_records(column, pos, params, keep_overlapping);
    EXPECT_EQ(by_names.ok(), by_records.ok());
    if (by_names.ok() && by_records.ok()) {
        EXPECT_EQ(*by_names, *by_records);
    }
    return by_names;
}

std::string bases(const Pileup& pileup) {
    std::string out;
    for (const SimpleRead& read : pileup.reads) out += types::to_char(read.base);
    return out;
}

TEST(PileupOfAColumn, CarriesTheChunkTheContextAndTheReferenceBase) {
    Column column;
    column.read("a", 99, 'C');
    auto pileup = build(column, 102);
    ASSERT_TRUE(pileup.ok()) << pileup.error().one_line();
    EXPECT_EQ(pileup->pos, 102u);
    EXPECT_EQ(pileup->reference_base, Base::G);
    EXPECT_EQ(pileup->context.sc5(), "ACGTN");
    EXPECT_EQ(pileup->region, segment().chunk());
    ASSERT_EQ(pileup->reads.size(), 1u);
    const SimpleRead& read = pileup->reads[0];
    EXPECT_EQ(read, (SimpleRead{Base::C, 40, 60, Strand::OT, false, false, PositionInRead{2, 5}, 5, 0}));
    auto index = pileup->idx();
    ASSERT_TRUE(index.ok());
    EXPECT_EQ(*index, 2u);
}

TEST(PileupOfAColumn, RefusesPositionsOutsideTheSegment) {
    Column column;
    column.read("a", 99, 'C');
    auto before = build(column, 99);
    ASSERT_FALSE(before.ok());
    EXPECT_EQ(before.error().message(), "Position 99 is not in segment chr1:101-110");
    auto past = build(column, 110);
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error().message(), "failed to get reference base");
    // The last base has a context without following bases.
    auto last = build(column, 109);
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(last->context.sc5(), "GTA");
}

TEST(PileupOfAColumn, TakesStrandAndReadNumberFromTheFlags) {
    struct Case {
        std::uint16_t flag;
        bool kept;
        Strand strand;
        bool reverse;
        bool second;
    };
    const std::vector<Case> cases = {
        {99, true, Strand::OT, false, false},    // read 1 forward
        {83, true, Strand::OB, true, false},     // read 1 reverse
        {147, true, Strand::OT, true, true},     // read 2 reverse, mate forward
        {163, true, Strand::OB, false, true},    // read 2 forward, mate reverse
        {0, true, Strand::OT, false, false},     // single-end forward
        {16, true, Strand::OB, true, false},     // single-end reverse
        {0x1, false, Strand::OT, false, false},  // paired without read number
        {0x1 | 0x20, false, Strand::OT, false, false}, {0x40 | 0x80 | 0x1, true, Strand::OT, false, true},
        {0x80, true, Strand::OT, false, true},  // unpaired read 2: its own direction
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        Column column;
        column.read("a", c.flag, 'C');
        auto pileup = build(column, 102);
        ASSERT_TRUE(pileup.ok());
        ASSERT_EQ(pileup->reads.size(), c.kept ? 1u : 0u);
        if (!c.kept) continue;
        EXPECT_EQ(pileup->reads[0].strand, c.strand);
        EXPECT_EQ(pileup->reads[0].reverse, c.reverse);
        EXPECT_EQ(pileup->reads[0].second, c.second);
    }
}

TEST(PileupOfAColumn, PassesOverDeletionsSkipsAndReadsWithoutABaseThere) {
    Column column;
    const auto deletion = testing::sam_record("del", 99, 100, "2M3D2M", "ACAA", "IIII");
    const auto skip = testing::sam_record("skip", 99, 100, "2M100N2M", "ACAA", "IIII");
    const auto no_seq = testing::sam_record("noseq", 99, 100, "4M", "", "");
    const auto indels =
        testing::sam_record("indel", 99, 98, "2S3M2I1M4D2M1X3=", "AAACGTTTGAAAAA", std::string(14, 'I'));
    column.entry(deletion, 2, true).entry(skip, 2, false, true).entry(no_seq, 2).entry(indels, 9);
    column.read("iupac", 99, 'R').read("lower", 99, 'g').read("equals", 99, '=');
    auto pileup = build(column, 102);
    ASSERT_TRUE(pileup.ok());
    EXPECT_EQ(bases(*pileup), "ANGN");
    EXPECT_EQ(pileup->reads[0].matching_bases, 10u);  // M, = and X alike
    EXPECT_EQ(pileup->reads[0].indels, 6u);
    EXPECT_EQ(pileup->reads[0].position, (PositionInRead{9, 14}));
}

TEST(PileupOfAColumn, KeepsBasesThatPassTheMasksAndQualityThresholds) {
    VariantCallingParams params;
    params.quality = {20, 30};
    params.read_masking.n_ob = {{0, 0}, {3, 0}};
    Column column;
    column.read("ok", 99, 'C', 'I', 20)
        .read("low_mapq", 99, 'C', 'I', 19)
        .read("low_baseq", 99, 'C', '>', 60)
        .read("baseq_30", 99, 'T', '?', 60)
        .read("masked", 163, 'G')   // OB forward: offset 2 lies within 3 bases of its 5' end
        .read("reverse", 83, 'A');  // OB reverse: the empty read-1 mask
    auto pileup = build(column, 102, params);
    ASSERT_TRUE(pileup.ok());
    EXPECT_EQ(bases(*pileup), "CTA");
}

TEST(PileupOfAColumn, CountsMatchesAndMismatchesWrittenWithEqualsAndXLikeM) {
    // The same alignment, base for base, in the CIGAR styles of different aligners.
    const char* cigars[] = {"2S3M2I1M4D6M", "2S3=2I1=4D1X5=", "2S1=1X1=2I1X4D2=1X1=2X"};
    for (const char* cigar : cigars) {
        Column column;
        column.entry(testing::sam_record("r", 99, 98, cigar, "AAACGTTTGAAAAA", std::string(14, 'I')), 9);
        auto pileup = build(column, 102);
        ASSERT_TRUE(pileup.ok()) << cigar;
        ASSERT_EQ(pileup->reads.size(), 1u) << cigar;
        EXPECT_EQ(pileup->reads[0].matching_bases, 10u) << cigar;
        EXPECT_EQ(pileup->reads[0].indels, 6u) << cigar;
        EXPECT_EQ(pileup->reads[0].position, (PositionInRead{9, 14})) << cigar;
    }
}

TEST(PileupOfAColumn, FailsBasesWithoutQualitiesOnEveryBaseQualityThreshold) {
    // QUAL "*" is stored as 0xFF: unknown, not the best quality there is.
    for (const std::uint8_t min_baseq : {0, 10, 255}) {
        VariantCallingParams params;
        params.quality.min_baseq = min_baseq;
        Column column;
        column.entry(testing::sam_record("no_qual", 99, 100, "5M", "AACAA", "*"), 2).read("with_qual", 99, 'T', '~');
        auto pileup = build(column, 102, params);
        ASSERT_TRUE(pileup.ok());
        EXPECT_EQ(bases(*pileup), min_baseq <= 93 ? "T" : "") << int{min_baseq};
    }
}

// One position's log at DEBUG, captured.
TEST(Capped, ColumnsKeepTheFirstReadsThatPassUpToTheMaximumCoverage) {
    Column column;
    for (int i = 0; i < 50; ++i) column.read("low" + std::to_string(i), 99, 'C', '#');
    for (int i = 0; i < 1150; ++i) column.read("r" + std::to_string(i), 99, i < 1000 ? 'C' : 'T');
    Result<Pileup> pileup = Pileup{};
    const std::string log = captured_log("meltova=debug", [&] { pileup = build(column, 102); });
    ASSERT_TRUE(pileup.ok());
    EXPECT_EQ(pileup->reads.size(), 1000u);
    EXPECT_EQ(bases(*pileup), std::string(1000, 'C'));
    EXPECT_NE(log.find("DEBUG meltova::pileup: Capping number of reads in pileup to 1000 pos=102 depth=1200"),
              std::string::npos)
        << log;

    VariantCallingParams wide;
    wide.max_coverage = 1200;
    Result<Pileup> all = Pileup{};
    EXPECT_EQ(captured_log("meltova=debug", [&] { all = build(column, 102, wide); }), "");
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all->reads.size(), 1150u);
}

TEST(OverlappingMates, KeepTheFirstOfAgreeingMatesAndReadOneOfDisagreeingMates) {
    struct Case {
        std::string name;
        std::vector<std::tuple<std::string, std::uint16_t, char>> reads;
        std::string kept;
        std::vector<bool> second;
    };
    const std::vector<Case> cases = {
        {"agreeing, read 1 first", {{"p", 99, 'C'}, {"p", 147, 'C'}}, "C", {false}},
        {"agreeing, read 2 first", {{"p", 163, 'C'}, {"p", 83, 'C'}}, "C", {true}},
        {"disagreeing, read 1 first", {{"p", 99, 'C'}, {"p", 147, 'T'}}, "C", {false}},
        {"disagreeing, read 2 first", {{"p", 163, 'T'}, {"p", 83, 'C'}}, "C", {false}},
        {"different names", {{"p", 99, 'C'}, {"q", 147, 'C'}}, "CC", {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Column column;
        for (const auto& [name, flag, base] : c.reads) column.read(name, flag, base);
        for (std::size_t threshold : {std::size_t{30}, std::size_t{0}}) {
            VariantCallingParams params;
            params.linear_dedup_threshold = threshold;
            auto pileup = build(column, 102, params);
            ASSERT_TRUE(pileup.ok());
            EXPECT_EQ(bases(*pileup), c.kept);
            for (std::size_t i = 0; i < c.second.size(); ++i) EXPECT_EQ(pileup->reads[i].second, c.second[i]);
        }
        auto kept = build(column, 102, {}, true);
        ASSERT_TRUE(kept.ok());
        EXPECT_EQ(kept->reads.size(), c.reads.size());
    }
}

TEST(OverlappingMates, AreStillResolvedInUnpairedMode) {
    Column column;
    column.read("p", 99, 'C').read("p", 147, 'C');
    VariantCallingParams params;
    params.unpaired = true;
    auto pileup = build(column, 102, params);
    ASSERT_TRUE(pileup.ok());
    EXPECT_EQ(pileup->reads.size(), 1u);
}

TEST(OverlappingMates, MoveTheLastReadIntoTheFreedSlot) {
    // [A, B (read 2), C, D, B' (read 1, other base)]: B goes and B', the last read, takes its slot.
    Column column;
    column.read("x", 99, 'A').read("b", 163, 'G').read("c", 99, 'C').read("d", 99, 'T').read("b", 83, 'C');
    auto pileup = build(column, 102);
    ASSERT_TRUE(pileup.ok());
    EXPECT_EQ(bases(*pileup), "ACCT");
    EXPECT_FALSE(pileup->reads[1].second);

    // An agreeing mate that comes last simply goes.
    Column agreeing;
    agreeing.read("x", 99, 'A').read("b", 99, 'G').read("c", 99, 'C').read("d", 99, 'T').read("b", 147, 'G');
    auto kept = build(agreeing, 102);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(bases(*kept), "AGCT");
}

TEST(OverlappingMates, RemoveAReadThatLosesTwiceOnlyOnce) {
    // A (read 2, G), then B and C (read 1, C) of the same name: A loses against both.
    Column column;
    column.read("other", 99, 'T').read("n", 147, 'G').read("n", 99, 'C').read("x", 99, 'A').read("n", 99, 'C');
    for (std::size_t threshold : {std::size_t{30}, std::size_t{0}}) {
        VariantCallingParams params;
        params.linear_dedup_threshold = threshold;
        auto pileup = build(column, 102, params);
        ASSERT_TRUE(pileup.ok());
        // [T, G, C, A, C]: index 1 removed, the last C moves into it.
        EXPECT_EQ(bases(*pileup), "TCCA");
    }
}

TEST(NameBuffers, GiveTheSameAnswersInLinearAndHashMode) {
    std::mt19937 random(7);
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        // Many names share their last four bytes, so that keys collide.
        names.push_back(std::to_string(random() % 150) + "read");
    }
    names.push_back("ab");
    names.push_back("ab");
    names.push_back("");
    names.push_back("");
    NameBuffer linear(names.size());
    NameBuffer hashed(0);
    NameBuffer growing(0);
    for (int round = 0; round < 3; ++round) {
        linear.prepare(names.size());
        hashed.prepare(names.size());
        growing.prepare(4);  // fewer than it will see: it must grow
        EXPECT_FALSE(linear.hash_mode());
        EXPECT_TRUE(hashed.hash_mode());
        std::vector<std::optional<std::size_t>> first_seen;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto a = linear.see(names[i], i);
            const auto b = hashed.see(names[i], i);
            const auto c = growing.see(names[i], i);
            EXPECT_EQ(a, b) << i;
            EXPECT_EQ(a, c) << i;
            std::optional<std::size_t> expected;
            for (std::size_t j = 0; j < i; ++j) {
                if (names[j] == names[i]) {
                    expected = j;
                    break;
                }
            }
            EXPECT_EQ(a, expected) << i;
        }
    }
    NameBuffer empty_column(0);
    empty_column.prepare(0);
    EXPECT_FALSE(empty_column.hash_mode());
}

TEST(MateGroups, GroupTheRecordsOfOneNameWhileAnyIsInTheEngine) {
    // Records enter and leave at random; names collide in their hashes on purpose, so that removals from the name
    // table must shift later entries of the same probe run back. A model keeps the records of each name.
    std::mt19937 random(11);
    MateGroups groups;
    std::map<std::string, std::vector<std::uint32_t>> model;  // name -> the group of each of its records
    std::map<std::uint32_t, std::string> owners;             // group -> the name it stands for
    std::vector<std::string> live;                           // one entry per record in the engine
    for (int step = 0; step < 20000; ++step) {
        if (live.empty() || random() % 100 < 52) {
            const std::string name = "r" + std::to_string(random() % 300);
            const std::size_t hash = std::hash<std::string>{}(name) % 7;
            const std::uint32_t group = groups.enter(name, hash);
            std::vector<std::uint32_t>& same = model[name];
            if (same.empty()) {
                EXPECT_TRUE(owners.emplace(group, name).second) << name << " shares a group with " << owners[group];
            } else {
                EXPECT_EQ(group, same.front()) << name;
            }
            same.push_back(group);
            live.push_back(name);
        } else {
            const std::size_t at = random() % live.size();
            std::vector<std::uint32_t>& same = model[live[at]];
            const std::uint32_t group = same.back();
            groups.leave(group);
            same.pop_back();
            if (same.empty()) owners.erase(group);
            live[at] = live.back();
            live.pop_back();
        }
        ASSERT_EQ(groups.size(), owners.size()) << "step " << step;
    }
}

TEST(MateGroups, GiveTheFirstReadOfAGroupInEachColumn) {
    MateGroups groups;
    const std::uint32_t a = groups.enter("a", 1);
    const std::uint32_t b = groups.enter("b", 1);
    ASSERT_EQ(groups.enter("a", 1), a);
    groups.begin_column();
    EXPECT_EQ(groups.see(b, 0), std::nullopt);
    EXPECT_EQ(groups.see(a, 1), std::nullopt);
    EXPECT_EQ(groups.see(a, 2), std::optional<std::size_t>(1));
    EXPECT_EQ(groups.see(a, 3), std::optional<std::size_t>(1));
    groups.begin_column();  // a new column forgets the last one
    EXPECT_EQ(groups.see(a, 0), std::nullopt);
    EXPECT_EQ(groups.see(b, 1), std::nullopt);
    EXPECT_EQ(groups.see(b, 2), std::optional<std::size_t>(1));

    // A group freed and taken by another name in the same column starts without reads.
    groups.leave(b);
    const std::uint32_t c = groups.enter("c", 1);
    EXPECT_EQ(groups.see(c, 3), std::nullopt);
}

}  // namespace
}  // namespace meltova::pileup
