/*
 * Exercises the htslib-based readers. FastaReader and FastaIndex read plain and BGZF FASTA, and
 * AlignmentReader reads BAM and CRAM with each kind of index. ReaderParams::readers opens both
 * together, ThreadReaders opens them once per thread, and Segment holds the reference bytes cut
 * for one ChunkRegion. Every input is generated per test in a TempDir. The Inputs fixture keeps a
 * 250000-base chr1 present in both the FASTA and the header, plus a chrX present only in the
 * header, so reference lookups on chrX fail. Ranges given to fetch, fetch_seq and append_seq are
 * 0-based with an exclusive end, as the expected windows show.
 */
#include "sequence/readers.hpp"

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hts_fixture.hpp"
#include "support/files.hpp"

namespace meltova::sequence {
namespace {

using testing::TempDir;

// Turns raw bytes into a string so that results compare and print as text.
std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// 250000 bases of a repeating pattern, so that any window can be checked against the string.
std::string long_contig() {
    std::string bases;
    bases.reserve(250000);
    // Base i is pattern[i % 8], so any window can be rebuilt with substr of the same string.
    for (std::size_t i = 0; i < 250000; ++i) bases.push_back("ACGTTGCA"[i % 8]);
    return bases;
}

// The parameter chooses BGZF compression when true.
class Reference : public ::testing::TestWithParam<bool> {};

TEST_P(Reference, FetchesUpperCasedBasesOfPlainAndCompressedFasta) {
    TempDir dir;
    // The contig mixes lowercase, IUPAC codes, N and n, '-' and '*', so each kind of byte is
    // checked.
    const std::string path =
        testing::write_fasta(dir, GetParam() ? "ref.fa.gz" : "ref.fa", {{"chr1", "acgtRyNnACGT-*acgt"}}, GetParam());
    auto fasta = FastaReader::open(path);
    ASSERT_TRUE(fasta.ok()) << fasta.error().one_line();
    auto all = fasta->fetch_seq("chr1", 0, 18);
    ASSERT_TRUE(all.ok()) << all.error().one_line();
    // Lowercase is upper-cased, and every other byte passes through unchanged, including IUPAC
    // codes, '-' and '*'.
    EXPECT_EQ(text(*all), "ACGTRYNNACGT-*ACGT");
    auto window = fasta->fetch_seq("chr1", 2, 6);
    ASSERT_TRUE(window.ok());
    // [2, 6) takes bases 2 to 5, "gtRy", upper-cased.
    EXPECT_EQ(text(*window), "GTRY");
    auto clamped = fasta->fetch_seq("chr1", 16, 40);
    ASSERT_TRUE(clamped.ok());
    // An end past the contig is clamped: [16, 40) on 18 bases gives bases 16 and 17.
    EXPECT_EQ(text(*clamped), "GT");
    auto empty = fasta->fetch_seq("chr1", 5, 5);
    ASSERT_TRUE(empty.ok());
    // Equal start and end give an empty result, not an error.
    EXPECT_TRUE(empty->empty());
}

INSTANTIATE_TEST_SUITE_P(PlainAndBgzip, Reference, ::testing::Bool());

TEST(Reference, AppendsBasesAndLeavesTheBufferAsItWasOnError) {
    TempDir dir;
    const std::string path = testing::write_fasta(dir, "ref.fa", {{"chr1", "acgtACGTnn"}});
    auto fasta = FastaReader::open(path);
    ASSERT_TRUE(fasta.ok());
    std::vector<std::uint8_t> bases;
    ASSERT_TRUE(fasta->append_seq("chr1", 0, 4, bases).ok());
    ASSERT_TRUE(fasta->append_seq("chr1", 6, 40, bases).ok());
    ASSERT_TRUE(fasta->append_seq("chr1", 5, 5, bases).ok());
    // [0, 4) adds ACGT, [6, 40) clamps to [6, 10) and adds GTNN, and [5, 5) adds nothing.
    EXPECT_EQ(text(bases), "ACGTGTNN");
    EXPECT_FALSE(fasta->append_seq("chr9", 0, 4, bases).ok());
    // A failed fetch of an unknown name leaves the buffer untouched.
    EXPECT_EQ(text(bases), "ACGTGTNN");
}

TEST(Reference, ReportsAMissingFastaWithTheFaidxSuggestion) {
    TempDir dir;
    const std::string path = dir.file("missing.fa");
    auto fasta = FastaReader::open(path);
    ASSERT_FALSE(fasta.ok());
    EXPECT_EQ(fasta.error().message(), "Failed to open FASTA file \"" + path + "\"");
    ASSERT_EQ(fasta.error().sections().size(), 1u);
    EXPECT_EQ(fasta.error().sections()[0].text,
              "Ensure the FASTA file exists and has an index: `samtools faidx \"" + path + "\"`");
}

TEST(Reference, ReadsLengthsBeyondThirtyTwoBitsFromTheIndex) {
    TempDir dir;
    const std::string path = testing::write_fasta(dir, "ref.fa", {{"chr1", "ACGT"}});
    // Replaces the index. chr1 keeps its true entry, while big claims 5000000000 bases from byte
    // offset 100, in lines of 60 bases that are 61 bytes wide.
    test_support::write_file(path + ".fai", "chr1\t4\t6\t4\t5\nbig\t5000000000\t100\t60\t61\n");
    const auto index = FastaIndex::read(path);
    ASSERT_TRUE(index.ok()) << index.error().one_line();
    EXPECT_EQ(index->length("big"), 5000000000u);
    EXPECT_EQ(index->length("chr1"), 4u);
    // A name absent from the index gives an empty result.
    EXPECT_FALSE(index->length("chr2"));
    // The file is far shorter than the bases its index places.
    const auto fasta = FastaReader::open(path);
    ASSERT_FALSE(fasta.ok());
    // The last base byte is 100 + 83333333 full lines × 61 + 20 remaining = 5083333433. That is
    // far past the 11 bytes of ">chr1\n" and "ACGT\n".
    EXPECT_NE(fasta.error().one_line().find("is 11 bytes long but its index places bases up to byte 5083333433"),
              std::string::npos)
        << fasta.error().one_line();
}

TEST_P(Reference, RefusesAFileCutShortOfItsIndex) {
    TempDir dir;
    const std::string path = testing::write_fasta(dir, GetParam() ? "ref.fa.gz" : "ref.fa",
                                                  {{"chr1", long_contig()}, {"chr2", long_contig()}}, GetParam());
    // Halving the data file leaves its .fai, and .gzi if any, describing the full length.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    const auto fasta = FastaReader::open(path);
    ASSERT_FALSE(fasta.ok());
    const std::string cause =
        GetParam() ? "ends without the BGZF end-of-file block" : "bytes long but its index places";
    EXPECT_NE(fasta.error().one_line().find(cause), std::string::npos) << fasta.error().one_line();
}

// Readers over chr1 (250000 bases, in FASTA and header) and chrX (only in the header).
class Inputs : public ::testing::Test {
  protected:
    void SetUp() override {
        fasta_ = testing::write_fasta(dir_, "ref.fa", {{"chr1", reference_}});
        // chrX has a header length of 100000 but no FASTA entry.
        header_ = testing::sam_header({{"chr1", 250000}, {"chrX", 100000}});
    }

    std::string alignments(testing::Format format, testing::Index index) {
        // Writes one read, r1, at 1-based position 5, 10 bases long.
        return testing::write_alignments(dir_, "reads", header_, {testing::matching_read("r1", 0, reference_, 5, 10)},
                                         format, fasta_, index);
    }

    TempDir dir_;
    std::string reference_ = long_contig();
    std::string fasta_;
    std::string header_;
};

TEST_F(Inputs, OpenBamWithBaiOrCsiAndCramWithCrai) {
    for (auto [format, index] :
         {std::pair(testing::Format::Bam, testing::Index::Bai), std::pair(testing::Format::Bam, testing::Index::Csi),
          std::pair(testing::Format::Cram, testing::Index::Bai)}) {
        auto readers = ReaderParams{alignments(format, index), fasta_, std::nullopt}.readers();
        ASSERT_TRUE(readers.ok()) << readers.error().one_line();
        EXPECT_EQ(readers->bam.target_count(), 2u);
        EXPECT_EQ(readers->bam.target_name(1), "chrX");
        EXPECT_EQ(readers->bam.target_length(0), 250000u);
        // r1 covers 0-based [4, 14), so fetching [0, 100) finds it, and the next read returns -1
        // for the end of the range.
        ASSERT_TRUE(readers->bam.fetch("chr1", 0, 100).ok());
        hts::Bam1Ptr record(bam_init1());
        EXPECT_GE(readers->bam.read(record.get()), 0);
        EXPECT_EQ(std::string(bam_get_qname(record.get())), "r1");
        EXPECT_EQ(readers->bam.read(record.get()), -1);
    }
}

TEST(LongSequence, KeepsTheLengthOfTheHeaderTextPastThirtyTwoBits) {
    TempDir dir;
    const std::string fasta = testing::write_fasta(dir, "ref.fa", {{"small", "ACGT"}});
    // The lengths pass 32 bits, which needs CSI because BAI cannot address positions beyond 2^29.
    // 4294967295 is the largest 32-bit value and checks the boundary.
    const std::string bam = testing::write_alignments(
        dir, "long", testing::sam_header({{"small", 4}, {"big", 5000000000}, {"exact", 4294967295}}), {},
        testing::Format::Bam, fasta, testing::Index::Csi);
    auto reader = AlignmentReader::open(bam, fasta);
    ASSERT_TRUE(reader.ok()) << reader.error().one_line();
    auto again = reader->reopen();
    ASSERT_TRUE(again.ok()) << again.error().one_line();
    // Both the first reader and the reopened one must keep the full lengths.
    for (const AlignmentReader* opened : {&*reader, &*again}) {
        EXPECT_EQ(opened->target_length(1), 5000000000u);
        // Looking a name up has htslib parse its header, which must not cut the length either.
        EXPECT_EQ(opened->target_id("big"), 1u);
        EXPECT_EQ(opened->target_length(0), 4u);
        EXPECT_EQ(opened->target_length(1), 5000000000u);
        EXPECT_EQ(opened->target_length(2), 4294967295u);
        // The header text keeps the length digits unchanged.
        EXPECT_NE(opened->header_text().find("SN:big\tLN:5000000000\n"), std::string::npos) << opened->header_text();
    }
}

// The names of the records overlapping [start, end) of chr1.
std::vector<std::string> names_in(AlignmentReader& reader, std::uint64_t start, std::uint64_t end) {
    std::vector<std::string> names;
    // Sentinel strings turn a failure into a list mismatch instead of stopping the thread that
    // called this.
    if (!reader.fetch("chr1", start, end).ok()) return {"fetch failed"};
    hts::Bam1Ptr record(bam_init1());
    int status = 0;
    while ((status = reader.read(record.get())) >= 0) names.emplace_back(bam_get_qname(record.get()));
    // Any status other than -1 means the read stopped on an error.
    if (status != -1) names.emplace_back("read failed");
    return names;
}

TEST_F(Inputs, ReopenedReadersQueryConcurrentlyAndOutliveTheReaderTheyCameFrom) {
    std::vector<testing::SamRecord> reads;
    // Reads start every 997 bases from 1 to 239281 and are 50 bases long, so the regions below
    // hold different sets.
    for (std::uint64_t pos = 1; pos < 240000; pos += 997) {
        reads.push_back(testing::matching_read("r" + std::to_string(pos), 0, reference_, pos, 50));
    }
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> regions = {
        {0, 5000}, {60000, 61000}, {100000, 180000}, {239000, 250000}};
    // BAM readers share the index; a CRAM index belongs to the file handle that loaded it and must not be shared.
    for (auto [format, index] :
         {std::pair(testing::Format::Bam, testing::Index::Bai), std::pair(testing::Format::Bam, testing::Index::Csi),
          std::pair(testing::Format::Cram, testing::Index::Bai)}) {
        // The base name is reused, so each pass writes many.bam or many.cram in the same
        // directory.
        const std::string path = testing::write_alignments(dir_, "many", header_, reads, format, fasta_, index);
        auto fresh = AlignmentReader::open(path, fasta_);
        ASSERT_TRUE(fresh.ok()) << fresh.error().one_line();
        std::vector<std::vector<std::string>> expected;
        // The expected lists come from one reader on one thread.
        for (const auto& [start, end] : regions) expected.push_back(names_in(*fresh, start, end));
        // The third region must hold reads, so that empty lists on every thread could not pass.
        ASSERT_FALSE(expected[2].empty());

        std::vector<AlignmentReader> reopened;
        {
            // source lives only in this block, so the reopened readers are queried after the
            // reader they came from is gone.
            auto source = AlignmentReader::open(path, fasta_);
            ASSERT_TRUE(source.ok());
            for (std::size_t i = 0; i < 4; ++i) {
                auto again = source->reopen();
                ASSERT_TRUE(again.ok()) << again.error().one_line();
                reopened.push_back(std::move(again).value());
            }
        }
        std::vector<std::vector<std::vector<std::string>>> got(reopened.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < reopened.size(); ++i) {
            // Each thread uses only its own reader and writes only got[i].
            threads.emplace_back([&, i] {
                for (int round = 0; round < 3; ++round) {
                    for (const auto& [start, end] : regions) got[i].push_back(names_in(reopened[i], start, end));
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (const auto& lists : got) {
            ASSERT_EQ(lists.size(), 3 * regions.size());
            // Each thread runs 3 rounds over 4 regions, 12 lists in all. List k belongs to region
            // k % 4.
            for (std::size_t k = 0; k < lists.size(); ++k) EXPECT_EQ(lists[k], expected[k % regions.size()]);
        }
    }
}

TEST_F(Inputs, ReportAnAlignmentFileWithoutIndexWithTheSortAndIndexSuggestion) {
    const std::string bam = alignments(testing::Format::Bam, testing::Index::None);
    // An index elsewhere does not count.
    std::filesystem::create_directories(dir_.path() / "elsewhere");
    // An index is built for a copy in another directory and the copy is then deleted. That index
    // must not be picked up for the original file.
    const std::string moved = dir_.file("elsewhere/reads.bam");
    std::filesystem::copy_file(bam, moved);
    ASSERT_EQ(sam_index_build(moved.c_str(), 0), 0);
    std::filesystem::remove(moved);

    auto readers = ReaderParams{bam, fasta_, std::nullopt}.readers();
    ASSERT_FALSE(readers.ok());
    const std::string quoted = "\"" + bam + "\"";
    std::vector<std::string> sections;
    for (const auto& section : readers.error().sections()) sections.push_back(section.text);
    EXPECT_EQ(sections, (std::vector<std::string>{
                            "Ensure the BAM file is sorted and indexed with `samtools sort " + quoted +
                                "` and `samtools index " + quoted + "`, respectively.",
                            "If you have a .bai file, ensure it is in the same directory as the BAM file."}));
}

TEST_F(Inputs, CutASegmentWithTwoExtraBasesInsideTheSequenceAndNoneAtItsEnd) {
    auto readers = ReaderParams{alignments(testing::Format::Bam, testing::Index::Bai), fasta_, std::nullopt}.readers();
    ASSERT_TRUE(readers.ok());
    // A chunk over [99800, 200200) with 200 bases of overlap on each side, inside the 250000-base
    // contig.
    const ChunkRegion inner{Region{"chr1", 99800, 200200}, 250000, 200, 200};
    // The 2 adds two bases past the end, so 100400 + 2 = 100402 bytes are read from 99800.
    auto segment = readers->segment(inner, 2);
    ASSERT_TRUE(segment.ok()) << segment.error().one_line();
    EXPECT_EQ(segment->seq.size(), 100402u);
    EXPECT_EQ(text(segment->seq), reference_.substr(99800, 100402));
    // chunk() returns the ChunkRegion that the segment was cut from.
    EXPECT_EQ(segment->chunk(), inner);

    const ChunkRegion last{Region{"chr1", 199800, 250000}, 250000, 200, 0};
    // This chunk ends at the contig's end, where no extra bases exist, so it holds 250000 - 199800
    // = 50200 bytes.
    auto tail = readers->segment(last, 2);
    ASSERT_TRUE(tail.ok());
    EXPECT_EQ(tail->seq.size(), 50200u);
    EXPECT_EQ(tail->start, 199800u);
    EXPECT_EQ(tail->overlap_start, 200u);
}

TEST_F(Inputs, NameTheRegionAndTheFetchWhenTheFastaLacksTheSequence) {
    auto readers = ReaderParams{alignments(testing::Format::Bam, testing::Index::Bai), fasta_, std::nullopt}.readers();
    ASSERT_TRUE(readers.ok());
    auto segment = readers->segment(ChunkRegion{Region{"chrX", 0, 100000}, 100000, 0, 200}, 2);
    ASSERT_FALSE(segment.ok());
    const std::vector<std::string> chain = segment.error().chain();
    ASSERT_GE(chain.size(), 2u);
    // The outer message prints the region 1-based and inclusive. The inner one prints the 0-based
    // fetch range.
    EXPECT_EQ(chain[0], "Failed to get region chrX:1-100000 from FASTA file");
    EXPECT_EQ(chain[1], "Failed to fetch sequence chrX:0-100000 from \"" + fasta_ + "\"");
}

TEST_F(Inputs, OpenOnceperThreadOnFirstUse) {
    const ReaderParams params{alignments(testing::Format::Bam, testing::Index::Bai), fasta_, std::nullopt};
    ThreadReaders slot(params);
    auto first = slot.get();
    ASSERT_TRUE(first.ok());
    auto second = slot.get();
    ASSERT_TRUE(second.ok());
    // The two calls on the same thread return equal results, so the readers were opened once and
    // reused.
    EXPECT_EQ(*first, *second);
    EXPECT_EQ((*first)->params, params);
}

TEST(SegmentSlices, ClampToTheReferenceBasesAndReduceBytesToBases) {
    const Segment one = Segment::from_chunk(ChunkRegion{Region{"c", 0, 1}, 1, 0, 0}, {'a'});
    // An end past the single base is clamped to [0, 1).
    auto slice = one.sequence_slice(0, 2);
    ASSERT_TRUE(slice.ok());
    EXPECT_EQ(*slice, (std::vector<types::Base>{types::Base::A}));

    const Segment five = Segment::from_chunk(ChunkRegion{Region{"c", 0, 5}, 5, 0, 0}, {'A', 'R', 'g', 'N', 't'});
    auto all = five.sequence_slice(0, 5);
    ASSERT_TRUE(all.ok());
    // Bytes map to bases regardless of case, and 'R' and 'N' both become N.
    EXPECT_EQ(*all, (std::vector<types::Base>{types::Base::A, types::Base::N, types::Base::G, types::Base::N,
                                              types::Base::T}));
    auto past = five.sequence_slice(5, 7);
    ASSERT_TRUE(past.ok());
    // A start at the end of the bytes gives an empty slice.
    EXPECT_TRUE(past->empty());
}

TEST(SegmentContexts, ComeFromTheSegmentsReferenceBytes) {
    const Segment segment = Segment::from_chunk(ChunkRegion{Region{"c", 10, 15}, 15, 0, 0}, {'A', 'C', 'G', 'T', 'A'});
    // sc5() gives up to two bases on each side of index i, clipped at the segment's edges. i=0
    // gives ACG and i=2 gives the full ACGTA. The index counts from the segment's first byte, not
    // from the region start of 10.
    const std::vector<std::string> expected = {"ACG", "ACGT", "ACGTA", "CGTA", "GTA"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto context = segment.context(i);
        ASSERT_TRUE(context.ok());
        EXPECT_EQ(context->sc5(), expected[i]);
    }
    // Index 5 is past the five bytes, so there is no base at the centre.
    auto past = segment.context(5);
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error().message(), "Failed to get self base!");
}

}  // namespace
}  // namespace meltova::sequence
