/*
 * Drives the segment pileup stream from get_pileups over BAM and CRAM files written into a
 * temporary directory against a random 2000-base chr1. collect drains next() until it yields no
 * column, or returns the first error. Tests check the span of columns a chunk yields and agreement
 * between BAM and CRAM. They also check filtering before columns form, depth limits and one read
 * per name. Further tests cover columns delivered without reads through a ReadsWanted callback,
 * and skipped or failing columns. A parameterised test compares per-position depths with those
 * printed by samtools mpileup.
 */
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "call/pileup/pileup_column.hpp"
#include "call/process/pileups/get_pileups.hpp"
#include "hts_fixture.hpp"
#include "sequence/readers.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"

namespace meltova::process {
namespace {

using test_support::captured_log;
using testing::Format;
using testing::SamRecord;
using testing::TempDir;
using variant_calling::VariantCallingParams;

// A fixed seed gives the same reference on every run, so positions and bases in the tests are
// reproducible.
std::string random_reference(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    std::string bases;
    for (std::size_t i = 0; i < length; ++i) bases.push_back("ACGT"[random() % 4]);
    return bases;
}

// Every pileup of one chunk, or the stream's error.
Result<std::vector<pileup::Pileup>> collect(sequence::Readers& readers, const sequence::ChunkRegion& chunk,
                                            const VariantCallingParams& params,
                                            const require_tags::TagRequirement& requirement = {}) {
    MELTOVA_TRY_ASSIGN(SegmentPileups segment, get_pileups(readers, chunk, params, requirement));
    std::vector<pileup::Pileup> pileups;
    while (true) {
        // An empty optional marks the end of the chunk's columns and ends the loop.
        MELTOVA_TRY_ASSIGN(std::optional<pileup::Pileup> next, segment.pileups.next());
        if (!next) break;
        pileups.push_back(std::move(*next));
    }
    return pileups;
}

// A 2000-base chr1 with reads written as BAM and CRAM.
class Stream : public ::testing::Test {
  protected:
    // The FASTA path is kept both for writing CRAM, which is encoded against it, and for opening
    // readers.
    void SetUp() override { fasta_ = testing::write_fasta(dir_, "ref.fa", {{"chr1", reference_}}); }

    // header_length lets the header claim a longer chr1 than the FASTA holds. BAM and CRAM get
    // different file stems, so both can exist in one directory.
    sequence::Readers open(std::vector<SamRecord> records, Format format = Format::Bam,
                           std::uint64_t header_length = 2000) {
        const std::string path = testing::write_alignments(dir_, format == Format::Bam ? "reads" : "reads_cram",
                                                           testing::sam_header({{"chr1", header_length}}),
                                                           std::move(records), format, fasta_);
        auto readers = sequence::ReaderParams{path, fasta_, std::nullopt}.readers();
        // A helper that returns a value cannot use ASSERT_*, so a failure to open throws, and
        // gtest reports it as a failed test.
        if (!readers.ok()) throw std::runtime_error(readers.error().one_line());
        return std::move(readers).value();
    }

    // The region is 0-based and half-open. The second field receives `last`, the contig's length
    // in these tests, 2000 unless given.
    static sequence::ChunkRegion chunk(std::uint64_t start, std::uint64_t end, std::uint64_t last = 2000) {
        return sequence::ChunkRegion{sequence::Region{"chr1", start, end}, last, 0, 0};
    }

    TempDir dir_;
    std::string reference_ = random_reference(2000, 1);
    std::string fasta_;
};

TEST_F(Stream, GivesTheColumnsOfTheChunkAndTheOneAfterIt) {
    // The read starts at 1-based 91 with 120 bases, covering 0-based 90–209. Chunk [100, 200)
    // yields 100 columns plus the column at 200, which makes 101.
    sequence::Readers readers = open({testing::matching_read("a", 99, reference_, 91, 120)});
    auto pileups = collect(readers, chunk(100, 200), VariantCallingParams{});
    ASSERT_TRUE(pileups.ok()) << pileups.error().one_line();
    ASSERT_EQ(pileups->size(), 101u);
    for (std::size_t i = 0; i < pileups->size(); ++i) {
        const pileup::Pileup& p = (*pileups)[i];
        EXPECT_EQ(p.pos, 100 + i);
        EXPECT_EQ(p.reference_base, types::base_from_char(reference_[p.pos]));
        ASSERT_EQ(p.reads.size(), 1u);
        // The offset in the read is the column minus the read's 0-based start: at 150 it is 60.
        EXPECT_EQ(p.reads[0].position.pos, p.pos - 90);
    }
    // Two bases beyond the chunk give its last position both following bases, and the column after it one.
    EXPECT_TRUE((*pileups)[99].context.after_2.has_value());
    EXPECT_TRUE(pileups->back().context.after_1.has_value());
    EXPECT_FALSE(pileups->back().context.after_2.has_value());
}

TEST_F(Stream, GivesTheSamePileupsFromBamAndCram) {
    std::vector<SamRecord> records;
    std::mt19937 random(3);
    for (int i = 0; i < 300; ++i) {
        const std::uint64_t pos = 1 + random() % 1900;
        // Pairs share a name, with i/2 giving p0 to p149. The two mates are placed independently,
        // and each read gets one quality character drawn from "5?I".
        SamRecord read = testing::matching_read(fmt::format("p{}", i / 2), i % 2 ? 147 : 99, reference_, pos, 60,
                                                "5?I"[random() % 3]);
        // About a quarter of the reads get a random base, possibly N, at offset 10.
        if (random() % 4 == 0) read.seq[10] = "ACGTN"[random() % 5];
        if (random() % 5 == 0) {
            read.cigar = "10M2D20M3I27M";
            // The sequence follows the CIGAR. 10M takes reference bases pos-1 to pos+8, 2D skips
            // pos+9 and pos+10, and 20M starts at pos+11. 3I adds TTT, and 27M starts at pos+31.
            // The read is 60 bases, as before.
            read.seq = reference_.substr(pos - 1, 10) + reference_.substr(pos + 11, 20) + "TTT" +
                       reference_.substr(pos + 31, 27);
        }
        records.push_back(std::move(read));
    }
    sequence::Readers bam = open(records, Format::Bam);
    sequence::Readers cram = open(records, Format::Cram);
    // The chunks overlap, so columns near chunk edges are built in two chunks.
    for (const sequence::ChunkRegion& c : {chunk(0, 700), chunk(650, 1400), chunk(1300, 2000)}) {
        auto from_bam = collect(bam, c, VariantCallingParams{});
        auto from_cram = collect(cram, c, VariantCallingParams{});
        ASSERT_TRUE(from_bam.ok()) << from_bam.error().one_line();
        ASSERT_TRUE(from_cram.ok()) << from_cram.error().one_line();
        // Requiring more than 100 columns keeps the equality check from passing on empty results.
        EXPECT_GT(from_bam->size(), 100u);
        EXPECT_TRUE(*from_bam == *from_cram);
    }
}

TEST_F(Stream, AppliesTheReadFilterBeforeTheColumnsAreFormed) {
    // Each read covers 0-based 100–109, so chunk [100, 110) gives 10 columns. With default flags
    // and group a, only "keep" remains: dup fails on its flag, single on the default include mask,
    // and other_group on RG.
    std::vector<SamRecord> records = {testing::matching_read("keep", 99, reference_, 101, 10),
                                      testing::matching_read("dup", 99 | 0x400, reference_, 101, 10),
                                      testing::matching_read("single", 0, reference_, 101, 10),
                                      testing::matching_read("other_group", 99, reference_, 101, 10)};
    records[0].tags = "RG:Z:a";
    records[1].tags = "RG:Z:a";
    records[2].tags = "RG:Z:a";
    records[3].tags = "RG:Z:b";
    sequence::Readers readers = open(records);
    const require_tags::TagRequirement group_a({*require_tags::TagValue::parse("RG=a")});
    auto pileups = collect(readers, chunk(100, 110), VariantCallingParams{}, group_a);
    ASSERT_TRUE(pileups.ok());
    ASSERT_EQ(pileups->size(), 10u);
    EXPECT_EQ(pileups->front().reads.size(), 1u);

    VariantCallingParams unpaired;
    unpaired.unpaired = true;
    // In unpaired mode the single-end read also passes. The duplicate and the group-b read still
    // do not.
    auto with_single = collect(readers, chunk(100, 110), unpaired, group_a);
    ASSERT_TRUE(with_single.ok());
    EXPECT_EQ(with_single->front().reads.size(), 2u);
}

TEST_F(Stream, LiftsTheEnginesOwnDepthLimit) {
    std::vector<SamRecord> records;
    // 9000 reads start at 1-based 101 with 5 bases. Chunk [100, 101) then yields columns 100 and
    // 101, and the first must hold every read.
    for (int i = 0; i < 9000; ++i)
        records.push_back(testing::matching_read(fmt::format("r{}", i), 99, reference_, 101, 5));
    sequence::Readers readers = open(std::move(records));
    VariantCallingParams params;
    params.max_coverage = 10000;
    auto pileups = collect(readers, chunk(100, 101), params);
    ASSERT_TRUE(pileups.ok());
    ASSERT_EQ(pileups->size(), 2u);
    EXPECT_EQ(pileups->front().reads.size(), 9000u);

    // 2147483647 is the largest depth accepted. One more is refused by get_pileups itself, before
    // any column is read.
    params.max_coverage = 2147483647u;
    EXPECT_TRUE(get_pileups(readers, chunk(100, 101), params, {}).ok());
    params.max_coverage = 2147483648u;
    auto refused = get_pileups(readers, chunk(100, 101), params, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "Maximum value for pileup depth is 2147483647 but 2147483648 was provided");
}

TEST_F(Stream, KeepsOneReadOfEachNameInAColumn) {
    // Reads that all match the reference: wherever records of one name overlap, one read of the name stays. Among
    // them a name used again by a later pair, three records of one name, and enough other reads in the engine at
    // once that the name groups grow and are freed many times over.
    struct Placed {
        // Several records share a name: a pair p and a later pair reusing p, a name t with three
        // records, and a pair apart whose mates do not overlap.
        std::string name;
        std::uint16_t flag;
        std::uint64_t pos;  // 1-based
        std::size_t length;
    };
    std::vector<Placed> placed = {
        {"p", 99, 101, 30},  {"p", 147, 121, 30},    {"q", 99, 101, 10},      {"q", 147, 106, 10},
        {"t", 99, 201, 10},  {"t", 147, 205, 10},    {"t", 147, 210, 10},     {"p", 99, 301, 20},
        {"p", 147, 311, 20}, {"apart", 99, 351, 10}, {"apart", 147, 361, 10},
    };
    for (int i = 0; i < 120; ++i) {
        // Each of the 120 background pairs has its mate 20 bases later, and pairs start every 3
        // bases. With 40-base reads, many names are held at once.
        placed.push_back({fmt::format("s{}", i), 99, 90 + static_cast<std::uint64_t>(i) * 3, 40});
        placed.push_back({fmt::format("s{}", i), 147, 110 + static_cast<std::uint64_t>(i) * 3, 40});
    }
    std::vector<SamRecord> records;
    for (const Placed& read : placed)
        records.push_back(testing::matching_read(read.name, read.flag, reference_, read.pos, read.length));
    sequence::Readers readers = open(std::move(records));

    for (const bool keep_overlapping : {false, true}) {
        SCOPED_TRACE(keep_overlapping ? "overlapping mates kept" : "one read per name");
        VariantCallingParams params;
        params.keep_overlapping_reads = keep_overlapping;
        auto pileups = collect(readers, chunk(0, 600), params);
        ASSERT_TRUE(pileups.ok()) << pileups.error().one_line();
        for (const pileup::Pileup& pileup : *pileups) {
            std::set<std::string> names;
            std::size_t covering = 0;
            for (const Placed& read : placed) {
                // A read covers 0-based positions [pos-1, pos-1+length). For example, {"q", 147,
                // 106, 10} covers 105–114.
                if (read.pos - 1 <= pileup.pos && pileup.pos < read.pos - 1 + read.length) {
                    names.insert(read.name);
                    ++covering;
                }
            }
            // Without keeping overlaps, a column holds one read per distinct covering name. With
            // keeping, it holds every covering record.
            EXPECT_EQ(pileup.reads.size(), keep_overlapping ? covering : names.size()) << "at " << pileup.pos;
        }
    }
}

// Declines the reads of columns that show only the bases of a fixed set, or only their reference base.
class PlainBases final : public PileupStream::ReadsWanted {
  public:
    // The reference is held by reference, so the string must outlive this object. Here it is the
    // fixture's member.
    PlainBases(const std::string& reference, unsigned fixed) : reference_(reference), fixed_(fixed) {}
    unsigned plain_bases(std::uint32_t pos) override {
        // The result is a mask of allele bits. A nonzero fixed set is used as given; otherwise the
        // mask is the bit of the reference base at pos.
        return fixed_ != 0 ? fixed_ : pileup::allele_bit(types::base_from_char(reference_[pos]));
    }

  private:
    const std::string& reference_;
    unsigned fixed_;
};

TEST_F(Stream, PlacesWithoutReadsOnlyColumnsWhoseReadsShowNoOtherBase) {
    // Read errors, low base qualities, masked read ends, deletions and overlapping mates that agree or disagree:
    // a column given without reads has reads of the plain bases only, every other column its full reads.
    std::mt19937 random(5);
    std::vector<SamRecord> records;
    // Each of the 150 pairs places its second mate 0–49 bases after the first, so many mates
    // overlap. About one base in 40 is changed and one quality in 30 is set to '#'.
    for (int i = 0; i < 150; ++i) {
        const std::uint64_t pos = 1 + random() % 1800;
        const std::string name = fmt::format("r{}", i);
        SamRecord first = testing::matching_read(name, 99, reference_, pos, 60);
        SamRecord second = testing::matching_read(name, 147, reference_, pos + random() % 50, 60);
        for (SamRecord* read : {&first, &second}) {
            for (std::size_t at = 0; at < read->seq.size(); ++at) {
                if (random() % 40 == 0) read->seq[at] = "ACGT"[random() % 4];
                if (random() % 30 == 0) read->qual[at] = '#';
            }
            if (random() % 8 == 0) {
                read->cigar = "20M2D40M";
                // This 20M2D40M read takes 20 reference bases from pos-1, skips pos+19 and pos+20,
                // then takes 40 from pos+21: 60 bases in all.
                read->seq = reference_.substr(read->pos - 1, 20) + reference_.substr(read->pos + 21, 40);
            }
        }
        records.push_back(std::move(first));
        records.push_back(std::move(second));
    }
    sequence::Readers readers = open(std::move(records));

    for (const unsigned fixed : {0u, pileup::allele_bit(types::Base::A) | pileup::allele_bit(types::Base::T)}) {
        SCOPED_TRACE(fixed != 0 ? "A and T" : "the reference base");
        VariantCallingParams params;
        // Base quality 10 and two masked read-1 ends make filtering decide, for some columns,
        // whether a non-plain base survives.
        params.quality.min_baseq = 10;
        params.read_masking.n_ot.r1 = {3, 2};
        auto all = get_pileups(readers, chunk(0, 1900), params, {});
        ASSERT_TRUE(all.ok()) << all.error().one_line();
        // The lean stream gets readers of its own, so the two streams advance independently over
        // the same file.
        auto readers_again = sequence::ReaderParams{readers.params.bam_file, fasta_, std::nullopt}.readers();
        ASSERT_TRUE(readers_again.ok());
        auto some = get_pileups(*readers_again, chunk(0, 1900), params, {});
        ASSERT_TRUE(some.ok()) << some.error().one_line();
        PlainBases wanted(reference_, fixed);
        pileup::PileupScratch full;
        pileup::PileupScratch lean;
        std::size_t placed = 0;
        std::size_t collected = 0;
        while (true) {
            // Each call fills its scratch with the next column. Both streams must agree on whether
            // a column exists at every step.
            auto more = all->pileups.next_column(full);
            auto more_lean = some->pileups.next_column(lean, wanted);
            ASSERT_TRUE(more.ok() && more_lean.ok());
            ASSERT_EQ(*more, *more_lean);
            if (!*more) break;
            ASSERT_EQ(lean.pos, full.pos);
            EXPECT_EQ(lean.reference_base, full.reference_base);
            EXPECT_EQ(lean.context, full.context);
            unsigned shown = 0;
            for (const pileup::SimpleRead& read : full.reads) shown |= pileup::allele_bit(read.base);
            // bases holds the OR of the allele bits of the column's reads.
            EXPECT_EQ(full.bases, shown) << "at " << full.pos;
            const unsigned plain = wanted.plain_bases(full.pos);
            // When the lean stream gives no reads but the full one does, the full reads show only
            // plain bases and lean.bases stays 0. Every other column must match in reads and
            // bases.
            if (lean.reads.empty() && !full.reads.empty()) {
                ++placed;
                EXPECT_EQ(shown & ~plain, 0u) << "at " << full.pos;
                EXPECT_EQ(lean.bases, 0u);
            } else {
                collected += (shown & ~plain) != 0 ? 1 : 0;
                EXPECT_EQ(lean.reads, full.reads) << "at " << full.pos;
                EXPECT_EQ(lean.bases, full.bases) << "at " << full.pos;
            }
        }
        // These lower bounds make sure both branches above are exercised for each plain set.
        EXPECT_GT(placed, 500u);
        EXPECT_GT(collected, 50u);
    }
}

TEST_F(Stream, SkipsAColumnThatCannotBeBuiltAndKeepsItsNeighbours) {
    // The header claims 2100 bases, the FASTA has 2000: the columns past the reference cannot be built.
    SamRecord across = testing::matching_read("a", 99, reference_, 1996, 5);
    across.cigar = "10M";
    across.seq += "AAAAA";
    across.qual += "IIIII";
    sequence::Readers readers = open({across}, Format::Bam, 2100);
    Result<std::vector<pileup::Pileup>> pileups = std::vector<pileup::Pileup>{};
    const std::string log =
        captured_log("warn", [&] { pileups = collect(readers, chunk(1995, 2005, 2100), VariantCallingParams{}); });
    ASSERT_TRUE(pileups.ok());
    // Columns 1995–1999 are built. Each later column fails on its reference base, is logged as a
    // warning and is skipped, without ending the stream.
    ASSERT_EQ(pileups->size(), 5u);
    EXPECT_EQ(pileups->back().pos, 1999u);
    EXPECT_NE(log.find("WARN meltova::call::process::pileups: Failed to get pileup, skipping error=Failed to get "
                       "candidate from pileup at position 2000: failed to get reference base"),
              std::string::npos)
        << log;
}

TEST_F(Stream, ReportsRegionsThatCannotBeFetched) {
    sequence::Readers readers = open({testing::matching_read("a", 99, reference_, 1, 10)});
    // chrZ is in neither the FASTA nor the header, and the outermost error reads "Failed to fetch
    // segment".
    auto unknown = get_pileups(readers, sequence::ChunkRegion{sequence::Region{"chrZ", 0, 10}, 10, 0, 0},
                               VariantCallingParams{}, {});
    ASSERT_FALSE(unknown.ok());
    const std::vector<std::string> chain = unknown.error().chain();
    ASSERT_GE(chain.size(), 1u);
    EXPECT_EQ(chain[0], "Failed to fetch segment");

    // In the FASTA but not in the alignment header.
    const std::string other = testing::write_fasta(dir_, "other.fa", {{"chr1", reference_}, {"chrZ", "ACGTACGTAC"}});
    const std::string bam =
        testing::write_alignments(dir_, "only_chr1", testing::sam_header({{"chr1", 2000}}), {}, Format::Bam, other);
    // These readers use a FASTA that has chrZ and a BAM header that does not. The failure then
    // comes from fetching the alignments.
    auto mixed = sequence::ReaderParams{bam, other, std::nullopt}.readers();
    ASSERT_TRUE(mixed.ok());
    auto missing = get_pileups(*mixed, sequence::ChunkRegion{sequence::Region{"chrZ", 0, 10}, 10, 0, 0},
                               VariantCallingParams{}, {});
    ASSERT_FALSE(missing.ok());
    const std::vector<std::string> missing_chain = missing.error().chain();
    ASSERT_GE(missing_chain.size(), 2u);
    EXPECT_EQ(missing_chain[0], "Could not fetch region `chrZ:1-10` from BAM file");
    EXPECT_EQ(missing_chain[1], "Could not fetch segment from BAM file");
}

TEST_F(Stream, EndsWithAnErrorWhenTheAlignmentsAreDamaged) {
    std::vector<SamRecord> records;
    // 20000 reads make the file large enough that zeroing 64 bytes at its middle lands inside a
    // data block rather than the header or the end.
    for (int i = 0; i < 20000; ++i) {
        records.push_back(testing::matching_read(fmt::format("read{}", i), 99, reference_, 1 + i % 1900, 50));
    }
    sequence::Readers intact = open(records);
    const std::string path = intact.params.bam_file;
    // Damage a block in the middle, keeping the end-of-file block: the reader fails on the block's checksum.
    std::string bytes = test_support::read_file(path);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), 64, '\0');
    test_support::write_file(path, bytes);
    auto readers = sequence::ReaderParams{path, fasta_, std::nullopt}.readers();
    ASSERT_TRUE(readers.ok());
    auto segment = get_pileups(*readers, chunk(0, 2000), VariantCallingParams{}, {});
    ASSERT_TRUE(segment.ok());
    std::size_t columns = 0;
    std::optional<Report> failure;
    while (true) {
        auto next = segment->pileups.next();
        if (!next.ok()) {
            failure = std::move(next).error();
            break;
        }
        if (!*next) break;
        ++columns;
    }
    // columns is printed on failure to show how far the stream got.
    ASSERT_TRUE(failure.has_value()) << columns;
    EXPECT_EQ(failure->message(), "Failed to read alignments of segment chr1:1-2000");
    // After the error, next() reports the end of the stream rather than the error again.
    auto after = segment->pileups.next();
    ASSERT_TRUE(after.ok());
    EXPECT_FALSE(after->has_value());
}

// Depth per 0-based position from `samtools mpileup`, counting only the read bases (not deletions or skips).
std::map<std::uint32_t, std::size_t> mpileup_depths(const std::string& command) {
    std::map<std::uint32_t, std::size_t> depths;
    std::istringstream lines(testing::run(command));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream columns(line);
        std::string field;
        while (std::getline(columns, field, '\t')) fields.push_back(field);
        // Lines with fewer than five fields are skipped. The fifth field is the read bases of the
        // position.
        if (fields.size() < 5) continue;
        const std::string& bases = fields[4];
        std::size_t depth = 0;
        for (std::size_t i = 0; i < bases.size(); ++i) {
            const char c = bases[i];
            // '^' marks a read start and is followed by a mapping-quality character, which is
            // skipped with it.
            if (c == '^') {
                ++i;
            } else if (c == '+' || c == '-') {
                // An indel is written as its sign, a length, then that many bases.
                // "+12ACGTACGTACGT" reads 12 and skips the 12 bases.
                std::size_t length = 0;
                while (i + 1 < bases.size() && std::isdigit(static_cast<unsigned char>(bases[i + 1]))) {
                    length = length * 10 + static_cast<std::size_t>(bases[++i] - '0');
                }
                i += length;
            } else if (c != '$' && c != '*' && c != '#' && c != '>' && c != '<') {
                ++depth;
            }
        }
        // samtools prints 1-based positions, while the stream's are 0-based.
        depths[static_cast<std::uint32_t>(std::stoul(fields[1]) - 1)] = depth;
    }
    return depths;
}

// These fields map to -q, -Q, --ff and -d; include is for our filter only, with samtools_include
// passed as --rf.
struct MpileupCase {
    std::uint8_t min_mapq;
    std::uint8_t min_baseq;
    std::uint16_t include;
    std::uint16_t exclude;
    std::uint32_t max_coverage;
    // mpileup's --rf keeps reads with any of its bits, ours with all: the same for one bit, and for 3 ("paired and
    // proper pair") the same as 2 on these records, where every proper pair is paired.
    std::uint16_t samtools_include;
};

// The Stream fixture supplies the reference and file writing, and each MpileupCase adds one option
// set.
class AgainstSamtools : public Stream, public ::testing::WithParamInterface<MpileupCase> {};

TEST_P(AgainstSamtools, DepthsMatchMpileupWithTheSameOptions) {
    const MpileupCase& c = GetParam();
    std::mt19937 random(11);
    // The flags mix proper pairs, improper pairs (97, 145, 65, 129), single-end reads, and records
    // flagged duplicate, secondary, supplementary or QC-fail.
    const std::vector<std::uint16_t> flags = {99, 147,        83,          163,        97,          145, 0,
                                              16, 99 | 0x400, 147 | 0x100, 83 | 0x800, 163 | 0x200, 65,  129};
    std::vector<SamRecord> records;
    for (int i = 0; i < 600; ++i) {
        const std::uint64_t pos = 1 + random() % 1850;
        SamRecord read = testing::matching_read(fmt::format("m{}", i), flags[random() % flags.size()], reference_, pos,
                                                40 + random() % 60);
        read.mapq = static_cast<std::uint8_t>(random() % 61);
        // Base qualities run from Phred 0 ('!') to 41.
        for (char& q : read.qual) q = static_cast<char>('!' + random() % 42);
        if (random() % 6 == 0) {
            read.cigar = "5S10M3D10M2I8M40N12M";
            // The sequence follows 5S10M3D10M2I8M40N12M. Five soft-clipped Ns come first, then 10
            // bases from pos-1, skipping pos+9 to pos+11. Next come 10 bases from pos+12, the
            // inserted GG and 8 bases from pos+22. The 40N skips pos+30 to pos+69, and the last 12
            // bases come from pos+70: 47 read bases in all.
            read.seq = std::string(5, 'N') + reference_.substr(pos - 1, 10) + reference_.substr(pos + 12, 10) + "GG" +
                       reference_.substr(pos + 22, 8) + reference_.substr(pos + 70, 12);
            read.qual = std::string(read.seq.size(), 'F');
        }
        records.push_back(std::move(read));
    }
    // A deep stack at one position for the depth caps.
    for (int i = 0; i < 40; ++i)
        records.push_back(testing::matching_read(fmt::format("s{}", i), 99, reference_, 500, 30));
    sequence::Readers readers = open(records);

    VariantCallingParams params;
    // Overlapping mates are kept so every passing record counts, as in mpileup with -x. -A keeps
    // anomalous pairs and -B turns off base alignment quality.
    params.keep_overlapping_reads = true;
    params.quality = {c.min_mapq, c.min_baseq};
    params.read_flags = {c.include, c.exclude};
    params.max_coverage = c.max_coverage;
    auto pileups = collect(readers, chunk(0, 2000), params);
    ASSERT_TRUE(pileups.ok()) << pileups.error().one_line();
    std::map<std::uint32_t, std::size_t> ours;
    for (const pileup::Pileup& p : *pileups) ours[p.pos] = p.reads.size();

    const std::map<std::uint32_t, std::size_t> theirs = mpileup_depths(
        fmt::format("samtools mpileup -A -B -x -q {} -Q {} --rf {} --ff {} -d {} '{}' 2>/dev/null", c.min_mapq,
                    c.min_baseq, c.samtools_include, c.exclude, c.max_coverage, readers.params.bam_file));
    ASSERT_GT(theirs.size(), 1000u);

    std::size_t compared = 0;
    for (const auto& [pos, depth] : theirs) {
        const auto found = ours.find(pos);
        const std::size_t mine = found == ours.end() ? 0 : found->second;
        // The engine's cap is approximate (it counts reads held, not reads at the position); ours is exact.
        EXPECT_EQ(mine, std::min<std::size_t>(depth, c.max_coverage)) << "position " << pos;
        compared += depth > 0 ? 1 : 0;
    }
    // The reverse check ensures no position has reads in our pileups that samtools leaves out.
    for (const auto& [pos, depth] : ours) {
        if (depth > 0) {
            EXPECT_TRUE(theirs.count(pos)) << "position " << pos;
        }
    }
    EXPECT_GT(compared, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Options, AgainstSamtools,
                         ::testing::Values(MpileupCase{1, 10, 3, 3852, 1000, 2}, MpileupCase{0, 0, 0, 0, 1000, 0},
                                           MpileupCase{30, 20, 0x1, 0x400, 1000, 0x1},
                                           MpileupCase{0, 13, 0x40, 0x904, 1000, 0x40},
                                           MpileupCase{0, 0, 0, 0x4, 12, 0}));

}  // namespace
}  // namespace meltova::process
