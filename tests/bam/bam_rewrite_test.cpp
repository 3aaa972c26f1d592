// `bam::rewrite` on hand-made reads and calls: the tags of each read, the segment borders, the thread count, and
// the checks of samtools and pysam.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "bam/rewrite.hpp"
#include "hts_fixture.hpp"
#include "meltova-types/region_text.hpp"
#include "support/command.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace meltova::bam {
namespace {

using test_support::run_command;
using test_support::StandardError;
using testing::sam_record;
using testing::SamRecord;

// chr1: A everywhere except a CpG at 5-6, C at 20 with G at 22 (CHG on the top strand), C at 30 (CHH), C at 40
// and C at the last base 59.
std::string reference() {
    std::string bases(60, 'A');
    bases[5] = 'C';
    bases[6] = 'G';
    bases[20] = 'C';
    bases[22] = 'G';
    bases[30] = 'C';
    bases[40] = 'C';
    bases[59] = 'C';
    return bases;
}

// A read of 10 bases copied from the reference at the 0-based `start`, with `changes` (0-based reference
// position -> letter) applied.
SamRecord read(std::string name, std::uint16_t flag, std::uint64_t start, std::map<std::uint64_t, char> changes = {},
               std::string contig = "chr1", std::string tags = "") {
    std::string seq = reference().substr(start, 10);
    for (const auto& [pos, letter] : changes) seq[pos - start] = letter;
    SamRecord record = sam_record(std::move(name), flag, start + 1, "10M", seq, std::string(10, 'I'));
    record.contig = std::move(contig);
    record.tags = std::move(tags);
    return record;
}

// One calls-BED row: a reference CpG, a de novo CpG ("NEW") or an unusable zero-beta row.
std::string call_row(const std::string& contig, std::uint64_t pos, const std::string& kind) {
    const bool zero = kind == "zero";
    return fmt::format("{}\t{}\t{}\t.\t{}\t+\t1\t3\t{}\t0\t4\tC/C\t0.9\t10\t{}\n", contig, pos, pos + 1,
                       zero ? "0" : "0.75", zero ? "3" : "4", kind == "new" ? "NEW" : ".");
}

types::RegionText region(std::string_view text) {
    return std::get<types::RegionText>(types::RegionText::parse(text, "--region <REGION>"));
}

class BamRewrite : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string bases = reference();
        fasta_ = testing::write_fasta(dir_, "ref.fa", {{"chr1", bases}, {"chr2", bases}});
        std::vector<SamRecord> reads = {
            read("top_meth", 0, 0, {{5, 'T'}}),                     // OT, methylated CpG C
            read("top_unmeth", 0, 0),                               // OT, unmethylated
            read("bottom_r1", 0x1 | 0x40 | 0x10, 0, {{6, 'A'}}),    // OB, methylated CpG G
            read("no_mate_bits", 0x1, 0, {{5, 'T'}}),               // paired, neither first nor last
            read("r2_mate_rev", 0x1 | 0x80 | 0x20, 1, {{6, 'A'}}),  // last in pair, mate reverse: OB
            read("chg", 0, 18),                                     // de novo site 20: C, CHG
            read("chh", 0, 25, {{30, 'T'}}),                        // de novo site 30: T, CHH
            read("zero_beta", 0, 35, {{40, 'T'}}),                  // unusable call at 40
            read("contig_end", 0, 50, {{59, 'T'}}),                 // de novo site at the last base
            read("border", 0, 12, {{20, 'T'}}),                     // crosses the border at 16
            read("chr2_meth", 0, 0, {{5, 'T'}}, "chr2"),
            read("chr2_other", 0, 3, {}, "chr2"),
        };
        input_count_ = reads.size();
        bam_ = testing::write_alignments(dir_, "in.bam", testing::sam_header({{"chr1", 60}, {"chr2", 60}}),
                                         std::move(reads), testing::Format::Bam, fasta_);
        std::string rows;
        for (const char* contig : {"chr1", "chr2"}) {
            rows += call_row(contig, 5, "cpg") + call_row(contig, 6, "cpg") + call_row(contig, 20, "new") +
                    call_row(contig, 30, "new") + call_row(contig, 40, "zero") + call_row(contig, 59, "new");
        }
        std::ofstream(dir_.path() / "calls.bed") << rows;
        calls_ = (dir_.path() / "calls.bed.gz").string();
        testing::run("bgzip -c '" + (dir_.path() / "calls.bed").string() + "' > '" + calls_ + "' && tabix -p bed '" +
                     calls_ + "'");
    }

    BamRewriteArgs args(const std::string& output, std::size_t threads = 2, std::uint64_t max_length = 100000) const {
        BamRewriteArgs args;
        args.reader.bam_file = bam_;
        args.reader.fasta_file = fasta_;
        args.segment_max_length = max_length;
        args.threads = threads;
        args.calls_file = calls_;
        args.output = output;
        return args;
    }

    std::string out(const char* name) const { return (dir_.path() / name).string(); }

    // name -> SAM line without the header.
    static std::map<std::string, std::string> records(const std::string& path) {
        std::map<std::string, std::string> by_name;
        for (const std::string& line : test_support::lines_of(testing::run("samtools view '" + path + "'"))) {
            by_name[line.substr(0, line.find('\t'))] = line;
        }
        return by_name;
    }

    static std::string field(const std::string& line, std::size_t index) {
        std::size_t begin = 0;
        for (std::size_t i = 0; i < index; ++i) begin = line.find('\t', begin) + 1;
        return line.substr(begin, line.find('\t', begin) - begin);
    }
    // The optional fields of a SAM line.
    static std::string tags(const std::string& line) {
        std::size_t begin = 0;
        for (std::size_t i = 0; i < 11; ++i) {
            begin = line.find('\t', begin);
            if (begin == std::string::npos) return "";
            ++begin;
        }
        return line.substr(begin);
    }

    std::string run_rewrite(const BamRewriteArgs& params, RewriteMode mode) const {
        const std::vector<std::string> arguments = {"meltova", "bam", "standard", "-o", params.output};
        Status status = success();
        const std::string log =
            test_support::captured_log("meltova=info", [&] { status = rewrite(params, mode, arguments); });
        EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().one_line());
        EXPECT_EQ(run_command("samtools quickcheck '" + params.output + "'").status, 0);
        return log;
    }

    test_support::TempDir dir_;
    std::string fasta_;
    std::string bam_;
    std::string calls_;
    std::size_t input_count_ = 0;
};

TEST_F(BamRewrite, StandardModeRewritesConvertedBasesAndAddsMmMl) {
    run_rewrite(args(out("standard.bam")), RewriteMode::Standard);
    const auto by_name = records(out("standard.bam"));
    const std::string ref = reference();

    EXPECT_EQ(field(by_name.at("top_meth"), 9), ref.substr(0, 10));
    EXPECT_EQ(tags(by_name.at("top_meth")), "MM:Z:C+m,0;\tML:B:C,255");
    EXPECT_EQ(field(by_name.at("top_unmeth"), 9), ref.substr(0, 10));
    EXPECT_EQ(tags(by_name.at("top_unmeth")), "");
    // The reverse read's tags are built on its sequenced orientation: the G becomes a C on the top strand.
    EXPECT_EQ(field(by_name.at("bottom_r1"), 9), ref.substr(0, 10));
    EXPECT_EQ(tags(by_name.at("bottom_r1")), "MM:Z:C+m,0;\tML:B:C,255");
    EXPECT_EQ(tags(by_name.at("r2_mate_rev")), "MM:Z:G-m,0;\tML:B:C,255");
    EXPECT_EQ(field(by_name.at("no_mate_bits"), 9).substr(5, 1), "T");
    EXPECT_EQ(tags(by_name.at("no_mate_bits")), "");
    EXPECT_EQ(tags(by_name.at("chh")), "MM:Z:C+m,0;\tML:B:C,255");
    EXPECT_EQ(tags(by_name.at("chg")), "");
    EXPECT_EQ(tags(by_name.at("zero_beta")), "");
    EXPECT_EQ(field(by_name.at("zero_beta"), 9).substr(5, 1), "T");
    EXPECT_EQ(tags(by_name.at("contig_end")), "MM:Z:C+m,0;\tML:B:C,255");

    // The second contig is rewritten like the first.
    EXPECT_EQ(tags(by_name.at("chr2_meth")), "MM:Z:C+m,0;\tML:B:C,255");
    EXPECT_EQ(tags(by_name.at("chr2_other")), "");
    EXPECT_EQ(by_name.size(), input_count_);

    // pysam reads the modifications back at the read positions of the converted bases.
    const std::string script =
        "import pysam\n"
        "for r in pysam.AlignmentFile('" +
        out("standard.bam") +
        "'):\n"
        "    mods = {k: v for k, v in r.modified_bases.items()} if r.has_tag('MM') else {}\n"
        "    print(r.query_name, sorted((k[0], k[1], k[2], v) for k, v in mods.items()))\n";
    std::ofstream(dir_.path() / "mods.py") << script;
    const std::string mods = testing::run(std::string(PYTHON) + " '" + out("mods.py") + "'");
    EXPECT_NE(mods.find("top_meth [('C', 0, 'm', [(5, 255)])]"), std::string::npos) << mods;
    EXPECT_NE(mods.find("bottom_r1 [('C', 1, 'm', [(6, 255)])]"), std::string::npos) << mods;
    EXPECT_NE(mods.find("top_unmeth []"), std::string::npos) << mods;
}

TEST_F(BamRewrite, LegacyModeMarksEveryReadWithXrXgXm) {
    run_rewrite(args(out("legacy.bam")), RewriteMode::Legacy);
    const auto by_name = records(out("legacy.bam"));
    const std::map<std::string, std::string> expected = {
        {"top_meth", "XR:Z:GA\tXG:Z:CT\tXM:Z:.....Z...."},
        {"top_unmeth", "XR:Z:GA\tXG:Z:CT\tXM:Z:.....z...."},
        {"bottom_r1", "XR:Z:CT\tXG:Z:GA\tXM:Z:......Z..."},
        {"no_mate_bits", "XR:Z:GA\tXG:Z:CT\tXM:Z:.........."},
        {"r2_mate_rev", "XR:Z:GA\tXG:Z:GA\tXM:Z:.....Z...."},
        {"chg", "XR:Z:GA\tXG:Z:CT\tXM:Z:..x......."},
        {"chh", "XR:Z:GA\tXG:Z:CT\tXM:Z:.....H...."},
        {"zero_beta", "XR:Z:GA\tXG:Z:CT\tXM:Z:.........."},
        {"contig_end", "XR:Z:GA\tXG:Z:CT\tXM:Z:.........H"},
        {"border", "XR:Z:GA\tXG:Z:CT\tXM:Z:........X."},  // one segment holds the whole contig
        {"chr2_meth", "XR:Z:GA\tXG:Z:CT\tXM:Z:.....Z...."},
        {"chr2_other", "XR:Z:GA\tXG:Z:CT\tXM:Z:..z......."},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(tags(by_name.at(name)), value) << name;
    // SEQ is left alone.
    EXPECT_EQ(field(by_name.at("top_meth"), 9).substr(5, 1), "T");
    EXPECT_EQ(by_name.size(), input_count_);
}

// A read that already carries the tags the mode writes cannot be rewritten: the whole run fails and leaves no
// output, whichever segment the read lies in.
TEST_F(BamRewrite, AReadAlreadyCarryingTheTagsFailsTheRun) {
    struct Case {
        RewriteMode mode;
        std::string tags;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {RewriteMode::Standard, "MM:Z:C+m,0;", "tag MM is already present"},
        {RewriteMode::Legacy, "XR:Z:CT", "tag XR is already present"},
    };
    for (const Case& c : cases) {
        const std::string input = testing::write_alignments(
            dir_, "tagged_" + c.tags.substr(0, 2), testing::sam_header({{"chr1", 60}, {"chr2", 60}}),
            {read("top_meth", 0, 0, {{5, 'T'}}), read("chr2_first", 0, 0, {}, "chr2"),
             read("tagged", 0, 1, {{5, 'T'}}, "chr2", c.tags), read("chr2_other", 0, 3, {}, "chr2")},
            testing::Format::Bam, fasta_);
        // One part per record puts the failing read in a middle part of its segment.
        for (const auto& [max_length, part_bytes] :
             std::vector<std::pair<std::uint64_t, std::size_t>>{{16, 1}, {16, 1 << 20}, {100000, 1}}) {
            BamRewriteArgs params = args(out("tagged_out.bam"), 3, max_length);
            params.reader.bam_file = input;
            params.part_bytes = part_bytes;
            const std::vector<std::string> arguments = {"meltova"};
            const Status status = rewrite(params, c.mode, arguments);
            ASSERT_FALSE(status.ok()) << c.tags;
            const std::string report = status.error().one_line();
            EXPECT_NE(report.find("Failed to process segment chr2:1-"), std::string::npos) << report;
            EXPECT_NE(report.find(c.cause), std::string::npos) << report;
            EXPECT_FALSE(std::filesystem::exists(out("tagged_out.bam"))) << c.tags;
            for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
                EXPECT_EQ(entry.path().filename().string().find("tagged_out.bam"), std::string::npos) << entry.path();
            }
        }
    }
}

TEST_F(BamRewrite, WritesEveryReadOnceWhateverTheSegmentsAndThreads) {
    run_rewrite(args(out("one.bam"), 1, 16), RewriteMode::Legacy);
    run_rewrite(args(out("four.bam"), 4, 16), RewriteMode::Legacy);
    run_rewrite(args(out("short.bam"), 4, 7), RewriteMode::Legacy);
    run_rewrite(args(out("whole.bam"), 4), RewriteMode::Legacy);
    const std::string one = testing::run("samtools view '" + out("one.bam") + "'");
    EXPECT_EQ(test_support::lines_of(one).size(), input_count_);
    EXPECT_EQ(testing::run("samtools view '" + out("four.bam") + "'"), one);
    EXPECT_EQ(test_support::lines_of(testing::run("samtools view '" + out("short.bam") + "'")).size(), input_count_);
    // A read is annotated at every call site it covers, also past the end of the segment it starts in: "border"
    // starts before 16 and its call site lies after it.
    EXPECT_EQ(tags(records(out("one.bam")).at("border")), "XR:Z:GA\tXG:Z:CT\tXM:Z:........X.");
    const auto whole = records(out("whole.bam"));
    EXPECT_EQ(whole.size(), input_count_);
    EXPECT_EQ(testing::run("samtools view '" + out("whole.bam") + "'"), one);
    EXPECT_EQ(testing::run("samtools view '" + out("short.bam") + "'"), one);
    // Sorted like the input.
    EXPECT_EQ(run_command("samtools index '" + out("one.bam") + "'").status, 0);

    // The same file, byte for byte, from one and from four workers.
    run_rewrite(args(out("s.bam"), 1, 16), RewriteMode::Standard);
    const std::string single = test_support::read_file(out("s.bam"));
    run_rewrite(args(out("s.bam"), 4, 16), RewriteMode::Standard);
    EXPECT_EQ(test_support::read_file(out("s.bam")), single);
}

// The records of a segment go to the writer in parts; the file does not depend on how many.
TEST_F(BamRewrite, ASegmentSentInManyPartsGivesTheSameFileAsInOnePart) {
    struct Case {
        std::size_t threads;
        std::uint64_t max_length;
        std::size_t part_bytes;  // 1: one record per part
    };
    const std::vector<Case> cases = {{1, 100000, 1}, {4, 100000, 1}, {4, 16, 1}, {3, 100000, 300}, {4, 7, 300}};
    for (const RewriteMode mode : {RewriteMode::Standard, RewriteMode::Legacy}) {
        run_rewrite(args(out("parts.bam"), 1), mode);
        const std::string whole = test_support::read_file(out("parts.bam"));
        for (const Case& c : cases) {
            BamRewriteArgs params = args(out("parts.bam"), c.threads, c.max_length);
            params.part_bytes = c.part_bytes;
            run_rewrite(params, mode);
            EXPECT_EQ(test_support::read_file(out("parts.bam")), whole)
                << to_string(mode) << " threads " << c.threads << " length " << c.max_length << " part "
                << c.part_bytes;
        }
    }
}

// Reads that reach far past the others, over a long skipped stretch, and a read far behind the first ones: each is
// annotated at the call site it covers as it is when one segment holds them all.
TEST_F(BamRewrite, ReadsFarApartSeeTheCallSitesTheyCover) {
    std::string bases(80000, 'A');
    bases[70006] = 'C';
    bases[70007] = 'G';
    const std::string fasta = testing::write_fasta(dir_, "long.fa", {{"long", bases}});
    const std::string qual(10, 'I');
    std::string far_end = bases.substr(70006, 5);
    far_end[0] = 'T';
    std::string far_start = bases.substr(70004, 10);
    far_start[2] = 'T';
    std::vector<SamRecord> reads = {
        sam_record("near", 0, 1, "10M", bases.substr(0, 10), qual),
        sam_record("spliced", 0, 2, "5M70000N5M", bases.substr(1, 5) + far_end, qual),
        sam_record("far", 0, 70005, "10M", far_start, qual),
    };
    for (SamRecord& read : reads) read.contig = "long";
    const std::string input = testing::write_alignments(dir_, "long.bam", testing::sam_header({{"long", 80000}}),
                                                        std::move(reads), testing::Format::Bam, fasta);
    std::ofstream(dir_.path() / "long.bed") << call_row("long", 70006, "cpg") + call_row("long", 70007, "cpg");
    const std::string calls = (dir_.path() / "long.bed.gz").string();
    testing::run("bgzip -c '" + (dir_.path() / "long.bed").string() + "' > '" + calls + "' && tabix -p bed '" + calls +
                 "'");
    for (const std::uint64_t max_length : {16u, 100000u}) {
        BamRewriteArgs params = args(out("long_out.bam"), 2, max_length);
        params.reader.bam_file = input;
        params.reader.fasta_file = fasta;
        params.calls_file = calls;
        run_rewrite(params, RewriteMode::Standard);
        const auto by_name = records(out("long_out.bam"));
        EXPECT_EQ(tags(by_name.at("near")), "") << max_length;
        EXPECT_EQ(field(by_name.at("spliced"), 9), bases.substr(1, 5) + bases.substr(70006, 5)) << max_length;
        EXPECT_EQ(tags(by_name.at("spliced")), "MM:Z:C+m,0;\tML:B:C,255") << max_length;
        EXPECT_EQ(field(by_name.at("far"), 9), bases.substr(70004, 10)) << max_length;
        EXPECT_EQ(tags(by_name.at("far")), "MM:Z:C+m,0;\tML:B:C,255") << max_length;
    }
}

// The workers take segments in pieces cut at the multiples of 16384: reads that start on either side of a piece's
// edge, on its last base, and across the edge of a segment that is not one, are each written once, annotated at the
// call site past the edge, and the file is the same whatever the segment length and thread count.
TEST_F(BamRewrite, ReadsAtTheEdgesOfPiecesAreWrittenOnceAndAnnotatedAlike) {
    const std::vector<std::size_t> sites = {16384, 20000, 32768};
    std::string bases(40000, 'A');
    for (const std::size_t site : sites) {
        bases[site] = 'C';
        bases[site + 1] = 'G';
    }
    const std::string fasta = testing::write_fasta(dir_, "edges.fa", {{"edges", bases}});
    struct Read {
        std::string name;
        std::size_t start;  // 0-based
        std::size_t site;   // the methylated C it covers
    };
    const std::vector<Read> edge_reads = {{"before_edge", 16379, 16384}, {"last_base", 16383, 16384},
                                          {"at_edge", 16384, 16384},     {"segment_edge", 19995, 20000},
                                          {"second_edge", 32765, 32768}};
    std::vector<SamRecord> reads;
    for (const Read& read : edge_reads) {
        std::string seq = bases.substr(read.start, 10);
        seq[read.site - read.start] = 'T';
        reads.push_back(sam_record(read.name, 0, read.start + 1, "10M", seq, std::string(10, 'I')));
        reads.back().contig = "edges";
    }
    std::string rows;
    for (const std::size_t site : sites) rows += call_row("edges", site, "cpg");
    const std::string input = testing::write_alignments(dir_, "edges.bam", testing::sam_header({{"edges", 40000}}),
                                                        std::move(reads), testing::Format::Bam, fasta);
    std::ofstream(dir_.path() / "edges.bed") << rows;
    const std::string calls = (dir_.path() / "edges.bed.gz").string();
    testing::run("bgzip -c '" + (dir_.path() / "edges.bed").string() + "' > '" + calls + "' && tabix -p bed '" + calls +
                 "'");
    std::string first;
    for (const std::size_t threads : {1u, 4u}) {
        for (const std::uint64_t max_length : {7919u, 20000u, 100000u}) {
            BamRewriteArgs params = args(out("edges_out.bam"), threads, max_length);
            params.reader.bam_file = input;
            params.reader.fasta_file = fasta;
            params.calls_file = calls;
            run_rewrite(params, RewriteMode::Standard);
            const std::string written = test_support::read_file(out("edges_out.bam"));
            if (first.empty()) {
                first = written;
                const auto by_name = records(out("edges_out.bam"));
                ASSERT_EQ(by_name.size(), edge_reads.size());
                for (const Read& read : edge_reads) {
                    EXPECT_EQ(field(by_name.at(read.name), 9), bases.substr(read.start, 10)) << read.name;
                    EXPECT_EQ(tags(by_name.at(read.name)), "MM:Z:C+m,0;\tML:B:C,255") << read.name;
                }
            }
            EXPECT_EQ(written, first) << threads << " threads, segments of " << max_length;
        }
    }
}

// Reads with the NM and MD tags an aligner writes (from `samtools calmd`), written with M or with =/X operations,
// and two unplaced unmapped reads at the end of the file. The CpG at 5-6 and the de novo sites are called.
class AlignedInput : public BamRewrite {
  protected:
    static std::vector<SamRecord> alignments() {
        const std::string ref = reference();
        const std::string qual(10, 'I');
        std::vector<SamRecord> reads = {
            read("meth", 0, 0, {{5, 'T'}}),
            read("meth_snp", 0, 0, {{5, 'T'}, {8, 'C'}}),
            read("unmeth", 0, 0),
            read("bottom", 0x1 | 0x40 | 0x10, 1, {{6, 'A'}}),
            read("chh", 0, 25, {{30, 'T'}}),
            read("contig_end", 0, 50, {{59, 'T'}}),
            sam_record("deletion", 0, 2, "3M1D7M", ref.substr(1, 3) + "T" + ref.substr(6, 6), qual),
            sam_record("insertion", 0, 1, "2M1I8M", ref.substr(0, 2) + "G" + ref.substr(2, 3) + "T" + ref.substr(6, 4),
                       std::string(11, 'I')),
            sam_record("clipped", 0, 6, "2S8M", "GGT" + ref.substr(6, 7), qual),
        };
        for (const char* name : {"unplaced_1", "unplaced_2"}) {
            SamRecord unplaced = sam_record(name, 0x4, 0, "*", "ACGTTACGTA", qual, 0);
            unplaced.contig = "*";
            reads.push_back(unplaced);
        }
        return reads;
    }

    // The same alignment with each M operation split into = and X runs by the reference.
    static SamRecord with_eqx(SamRecord record) {
        if (record.cigar == "*") return record;
        const std::string ref = reference();
        std::string cigar;
        std::uint64_t query = 0;
        std::uint64_t pos = record.pos - 1;
        std::size_t at = 0;
        while (at < record.cigar.size()) {
            const std::size_t op = record.cigar.find_first_not_of("0123456789", at);
            const std::uint64_t length = std::stoull(record.cigar.substr(at, op - at));
            const char kind = record.cigar[op];
            at = op + 1;
            if (kind != 'M') {
                cigar += std::to_string(length) + kind;
                if (kind == 'S' || kind == 'I') query += length;
                if (kind == 'D' || kind == 'N') pos += length;
                continue;
            }
            for (std::uint64_t k = 0; k < length;) {
                const bool same = record.seq[query + k] == ref[pos + k];
                std::uint64_t run = 0;
                while (k + run < length && (record.seq[query + k + run] == ref[pos + k + run]) == same) ++run;
                cigar += std::to_string(run) + (same ? '=' : 'X');
                k += run;
            }
            query += length;
            pos += length;
        }
        record.cigar = cigar;
        return record;
    }

    std::string write_input(const std::string& name, bool eqx) const {
        std::vector<SamRecord> reads = alignments();
        if (eqx) {
            for (SamRecord& record : reads) record = with_eqx(record);
        }
        const std::string raw = testing::write_alignments(dir_, name + "_raw", testing::sam_header({{"chr1", 60}}),
                                                          std::move(reads), testing::Format::Bam, fasta_);
        const std::string path = out((name + ".bam").c_str());
        testing::run("samtools calmd -b '" + raw + "' '" + fasta_ + "' 2>/dev/null > '" + path +
                     "' && samtools index '" + path + "'");
        return path;
    }

    // `samtools view` without the CIGAR column, which is all that differs between M and =/X input.
    static std::string without_cigar(const std::string& path) {
        std::string text;
        for (const std::string& line : test_support::lines_of(testing::run("samtools view '" + path + "'"))) {
            std::size_t cigar = 0;
            for (int column = 0; column < 5; ++column) cigar = line.find('\t', cigar) + 1;
            text += line.substr(0, cigar) + line.substr(line.find('\t', cigar)) + "\n";
        }
        return text;
    }

    // What `samtools calmd` says about tags that do not match SEQ and the reference.
    std::string stale_tags(const std::string& path) const {
        return run_command("samtools calmd '" + path + "' '" + fasta_ + "' 2>&1 >/dev/null", StandardError::Capture)
            .output;
    }
};

TEST_F(AlignedInput, StandardKeepsNmAndMdTrueToTheRewrittenSequence) {
    const std::string input = write_input("m", false);
    BamRewriteArgs params = args(out("m_out.bam"));
    params.reader.bam_file = input;
    run_rewrite(params, RewriteMode::Standard);
    // The input's tags were true to its sequence; rewriting SEQ changes them for the converted reads.
    EXPECT_EQ(stale_tags(input), "");
    EXPECT_EQ(stale_tags(out("m_out.bam")), "");
    const auto by_name = records(out("m_out.bam"));
    EXPECT_EQ(tags(by_name.at("meth")), "NM:i:0\tMD:Z:10\tMM:Z:C+m,0;\tML:B:C,255");
    EXPECT_EQ(tags(by_name.at("meth_snp")), "NM:i:1\tMD:Z:8A1\tMM:Z:C+m,0;\tML:B:C,255");
    EXPECT_EQ(tags(by_name.at("deletion")), "NM:i:1\tMD:Z:3^A7\tMM:Z:C+m,0;\tML:B:C,255");
    EXPECT_EQ(tags(by_name.at("insertion")), "NM:i:1\tMD:Z:10\tMM:Z:C+m,0;\tML:B:C,255");
    EXPECT_EQ(tags(by_name.at("clipped")), "NM:i:0\tMD:Z:8\tMM:Z:C+m,0;\tML:B:C,255");
    EXPECT_EQ(tags(by_name.at("unmeth")), "NM:i:0\tMD:Z:10");
}

TEST_F(AlignedInput, CopiesUnplacedReadsAfterThePlacedOnes) {
    const std::string input = write_input("m", false);
    for (const RewriteMode mode : {RewriteMode::Standard, RewriteMode::Legacy}) {
        BamRewriteArgs params = args(out("all.bam"), 3, 16);
        params.reader.bam_file = input;
        run_rewrite(params, mode);
        EXPECT_EQ(testing::run("samtools view -c '" + out("all.bam") + "'"),
                  testing::run("samtools view -c '" + input + "'"));
        const auto lines = test_support::lines_of(testing::run("samtools view '" + out("all.bam") + "'"));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2].substr(0, 11), "unplaced_1\t");
        EXPECT_EQ(lines.back().substr(0, 11), "unplaced_2\t");
        EXPECT_EQ(field(lines.back(), 9), "ACGTTACGTA");
    }
    // A run restricted to a region leaves them out.
    BamRewriteArgs params = args(out("region.bam"));
    params.reader.bam_file = input;
    params.reader.region = region("chr1");
    run_rewrite(params, RewriteMode::Standard);
    EXPECT_EQ(records(out("region.bam")).count("unplaced_1"), 0u);
}

TEST_F(AlignedInput, EqxAlignmentsGiveTheSameOutputAsMatchAlignments) {
    const std::string m_input = write_input("m", false);
    const std::string eqx_input = write_input("eqx", true);
    ASSERT_NE(testing::run("samtools view '" + eqx_input + "'").find("5=1X4="), std::string::npos);
    for (const RewriteMode mode : {RewriteMode::Standard, RewriteMode::Legacy}) {
        BamRewriteArgs params = args(out("m_out.bam"));
        params.reader.bam_file = m_input;
        run_rewrite(params, mode);
        params = args(out("eqx_out.bam"));
        params.reader.bam_file = eqx_input;
        run_rewrite(params, mode);
        EXPECT_EQ(without_cigar(out("eqx_out.bam")), without_cigar(out("m_out.bam")));
        EXPECT_EQ(stale_tags(out("eqx_out.bam")), "");
    }
}

TEST_F(BamRewrite, TheHeaderGainsOneProgramLine) {
    run_rewrite(args(out("h.bam")), RewriteMode::Standard);
    const std::string header = testing::run("samtools view -H --no-PG '" + out("h.bam") + "'");
    const std::string input = testing::run("samtools view -H --no-PG '" + bam_ + "'");
    ASSERT_EQ(header.substr(0, input.size()), input);
    EXPECT_EQ(header.substr(input.size()),
              "@PG\tID:meltova.rewrite_bam\tPN:meltova\tVN:2.1.1\tCL:meltova bam standard -o " + out("h.bam") +
                  "\tDS:Rewrote BAM with methylation information\n");
}

TEST_F(BamRewrite, ARegionLimitsTheOutputToReadsStartingInIt) {
    BamRewriteArgs params = args(out("region.bam"), 2, 10);
    params.reader.region = region("chr1:19-40");
    run_rewrite(params, RewriteMode::Legacy);
    const auto by_name = records(out("region.bam"));
    std::vector<std::string> names;
    for (const auto& [name, line] : by_name) names.push_back(name);
    // Reads starting at 0-based 18 to 40; the last segment also takes reads starting at its end.
    EXPECT_EQ(names, (std::vector<std::string>{"chg", "chh", "zero_beta"}));
}

TEST_F(BamRewrite, UnreadableCallsFailTheRunBeforeAnySegment) {
    // The plain BED has no tabix index.
    BamRewriteArgs params = args(out("none.bam"));
    params.calls_file = (dir_.path() / "calls.bed").string();
    const std::vector<std::string> arguments = {"meltova"};
    Status status = success();
    const std::string log = test_support::captured_log(
        "meltova=debug", [&] { status = rewrite(params, RewriteMode::Standard, arguments); });
    ASSERT_FALSE(status.ok());
    const std::string report = status.error().one_line();
    EXPECT_NE(report.find("Failed to read calls from BED file " + params.calls_file), std::string::npos) << report;
    EXPECT_NE(report.find("Failed to open tabix file"), std::string::npos) << report;
    EXPECT_FALSE(std::filesystem::exists(out("none.bam")));
    // No worker was started, where a readable calls file starts them.
    EXPECT_EQ(log.find("worker threads"), std::string::npos) << log;
    const std::string started = test_support::captured_log(
        "meltova=debug", [&] { EXPECT_TRUE(rewrite(args(out("some.bam")), RewriteMode::Standard, arguments).ok()); });
    EXPECT_NE(started.find("worker threads"), std::string::npos) << started;
}

TEST_F(BamRewrite, SetUpErrorsEndTheRun) {
    BamRewriteArgs params = args(out("x.bam"));
    params.reader.region = region("chr9");
    const std::vector<std::string> arguments = {"meltova"};
    const Status missing = rewrite(params, RewriteMode::Standard, arguments);
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().one_line().find("Could not fetch segments from BAM file"), std::string::npos)
        << missing.error().one_line();
    EXPECT_FALSE(std::filesystem::exists(out("x.bam")));

    params = args((dir_.path() / "no" / "such" / "dir.bam").string());
    const Status unwritable = rewrite(params, RewriteMode::Standard, arguments);
    ASSERT_FALSE(unwritable.ok());
    EXPECT_NE(unwritable.error().one_line().find("Error in BAM writer thread: failed to create writer"),
              std::string::npos)
        << unwritable.error().one_line();
}

}  // namespace
}  // namespace meltova::bam
