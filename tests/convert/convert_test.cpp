/*
 * Tests the convert command end to end on real files. A fixture writes a small record stream the
 * way call does. Each test converts it, or files made from it, between record stream, VCF, BCF,
 * compressed VCF and BED, then checks the result with bcftools, tabix, bgzip, htsfile or pysam, or
 * checks the chain of error contexts. When input and output formats match, convert copies the
 * bytes and must refuse input that is not whole. Failed conversions must leave neither output nor
 * temporary files behind, and each error must name the failing step and file.
 */
#include "convert/convert.hpp"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "convert/conversions.hpp"
#include "io/vcf_writer/vcf_params.hpp"
#include "records_fixture.hpp"
#include "support/command.hpp"
#include "support/device.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"
#include "vcf/vcf_record_set.hpp"

namespace meltova::convert {
namespace {

using namespace meltova::vcf_records_testing;
using test_support::captured_log;
using test_support::lines_of;
using test_support::read_file;
using test_support::run_command;
using test_support::StandardError;
using test_support::TempDir;
using test_support::write_file;

// Header metadata handed to every writer, so files written directly and converted files carry the
// same header lines.
const std::vector<std::string> kMetadata = {"meltovaVersion=2.1.1", "meltovaCommand=call -o calls.mpk.lz4",
                                            "reference=ref.fa"};

// A covered CpG with a methylation call at `pos`, a real variant scored 0.9 at 200, and a CpG without reads.
std::vector<PileupMetrics> positions() {
    // Positions are zero-based: the CpG at 100 comes out as VCF POS 101 and as BED start 100, and
    // later tests search for both forms.
    std::vector<PileupMetrics> out;
    for (const std::uint64_t pos : {100, 150}) {
        PileupMetrics cpg = position();
        cpg.pileup.pos = pos;
        cpg.pos_metrics.extended.methylated = metrics::Methylated::OriginalCpG{Probability::new_panicky(0.75)};
        cpg.pos_metrics.extended.methylation_strand_info = {2, 6, 8, 0};
        out.push_back(std::move(cpg));
    }
    PileupMetrics variant = position({alt(Base::T, AltCall::RealVariant{}, 0.9)});
    variant.pileup.pos = 200;
    variant.pileup.context = {Base::A, Base::T, Base::C, Base::A, Base::A};
    variant.pos_metrics.cpg = metrics::InCpG::No;
    variant.tags = {true, true, false, false, false, true};
    out.push_back(std::move(variant));
    PileupMetrics empty = position({}, 0);
    empty.pileup.pos = 300;
    empty.tags = {true, false, true, false, false, false};
    out.push_back(std::move(empty));
    return out;
}

// One chunk of chr1 long enough to hold all four positions, which are below 1000.
sequence::ChunkRegion chr1() { return {{"chr1", 0, 1000}, 1000, 0, 0}; }

// Writes `records` to `path` in the format its name asks for, as `call` writes them.
void write_calls(const std::string& path, const std::vector<PileupMetrics>& records) {
    // vcf() returns null for a record stream path, so those records go through mpk() without being
    // turned into VCF records.
    vcf_writer::VcfParams params;
    params.vcf = path;
    const sequence::ChunkRegion segments[] = {chr1()};
    auto writer = params.writer(segments, kMetadata);
    ASSERT_TRUE(writer.ok() && writer->has_value()) << path;
    for (const PileupMetrics& record : records) {
        if (vcf_writer::Writer::Vcf* file = (*writer)->vcf()) {
            // Turns one pileup into its VCF records as call would, so a directly written file can
            // be compared with a converted one.
            auto set =
                vcf_record::to_vcf_records(record, 0.5, variant_calling::ErrorModel(), &vcf_record::estimate_genotype);
            ASSERT_TRUE(set.ok()) << set.error().one_line();
            for (const vcf_record::Record* one : set->to_vec({})) ASSERT_TRUE(file->add(*one).ok());
        } else {
            ASSERT_TRUE((*writer)->mpk()->add(record).ok());
        }
    }
    // The close result is asserted because errors can surface only when the file is finished, as
    // ReportAFailedFinalWrite shows.
    ASSERT_TRUE((*writer)->close().ok());
}

ConvertParams params_for(const std::string& input, const std::string& output) {
    ConvertParams params;
    params.input = input;
    params.output = output;
    return params;
}

std::string bcftools_view(const std::string& path) {
    // --no-version stops bcftools from adding its version and command-line header lines, which
    // would contain the path and differ between the two files compared.
    const auto run = run_command("bcftools view --no-version '" + path + "'", StandardError::Capture);
    EXPECT_EQ(run.status, 0) << run.output;
    return run.output;
}

// The names in a folder, hidden ones (temporaries) included.
std::set<std::string> names_in(const std::filesystem::path& dir) {
    // Used as a before-and-after snapshot to prove a failed convert left neither an output nor a
    // temporary file.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// Each test gets a fresh TempDir holding calls.mpk.lz4, which SetUp writes before the test body
// runs.
class Conversions : public ::testing::Test {
  protected:
    void SetUp() override { write_calls(stream_, positions()); }

    std::string file(const char* name) const { return dir_.file(name).string(); }

    TempDir dir_;
    // Declared after dir_ because members initialize in declaration order; swapping them would
    // call file on a TempDir not yet built.
    const std::string stream_ = dir_.file("calls.mpk.lz4").string();
};

// Formats come from file extensions unless given, and standard streams have none, so - on either
// side needs an explicit format. The last case shows that a path ending in .. has no file name to
// guess from.
TEST(FormatDecision, NamesTheMissingOrUnknownFormat) {
    const struct {
        ConvertParams params;
        std::vector<std::string> chain;
        const char* advice;
    } cases[] = {
        {params_for("-", "-"),
         {"Failed to determine input and output formats", "Input is stdin but no input format was specified"},
         "Please specify the input format with `--input-format`"},
        {params_for("in.vcf", "-"),
         {"Failed to determine input and output formats", "Output is stdout but no output format was specified"},
         "Please specify the output format with `--output-format`"},
        {params_for("in.txt", "out.vcf"),
         {"Failed to determine input and output formats", "Failed to guess input format from file extension",
          "Could not determine format from file extension `in.txt`"},
         "You can specify the format explicitly with `--input-format` or `--output-format`"},
        {params_for("calls.bed.gz", "out.vcf"),
         {"Failed to determine input and output formats", "Failed to guess input format from file extension",
          "Could not determine format from file extension `calls.bed.gz`"},
         "--input-format"},
        {params_for("in.vcf", "dir/.."),
         {"Failed to determine input and output formats", "Failed to guess output format from file extension",
          "No file name found in path `dir/..`"},
         ""},
    };
    for (const auto& c : cases) {
        // chain lists contexts from outermost to innermost. render adds the advice, which is
        // checked only as a substring.
        const Status outcome = convert(c.params);
        ASSERT_FALSE(outcome.ok()) << c.params.debug_string();
        EXPECT_EQ(outcome.error().chain(), c.chain);
        EXPECT_NE(outcome.error().render().find(c.advice), std::string::npos) << outcome.error().render();
    }
}

// The table gives the expected pairs: any total up to 3, including 0, still gets one reader and
// one writer thread, and 16 splits into 5 for reading and 10 for writing.
TEST(ThreadSplit, GivesAThirdOfTheSpareThreadsToTheReader) {
    const struct {
        std::size_t total, reader, writer;
    } cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 2}, {8, 3, 4}, {16, 5, 10}};
    for (const auto& c : cases) {
        const ThreadSplit split = split_threads(c.total);
        EXPECT_EQ(split.reader, c.reader) << c.total;
        EXPECT_EQ(split.writer, c.writer) << c.total;
    }
}

TEST_F(Conversions, WriteTheRecordStreamAsTheVcfThatCallWouldWrite) {
    for (const char* name : {"direct.bcf", "direct.vcf", "direct.vcf.gz"}) {
        const std::string direct = file(name);
        write_calls(direct, positions());
        // name + 6 skips direct, so direct.bcf gives converted.bcf. name[7] is the first letter of
        // the extension, b only for bcf, and htsfile must report that format.
        const std::string converted = file((std::string("converted") + (name + 6)).c_str());
        ASSERT_TRUE(convert(params_for(stream_, converted)).ok()) << name;
        // Both files must print identically through bcftools, headers included.
        EXPECT_EQ(bcftools_view(converted), bcftools_view(direct)) << name;
        EXPECT_NE(run_command("htsfile '" + converted + "'").output.find(name[7] == 'b' ? "BCF" : "VCF"),
                  std::string::npos);
    }
}

TEST_F(Conversions, TurnVcfAndBcfIntoTheSameCallsBed) {
    const std::string bcf = file("o.bcf");
    const std::string vcf = file("o.vcf");
    ASSERT_TRUE(convert(params_for(stream_, bcf)).ok());
    ASSERT_TRUE(convert(params_for(stream_, vcf)).ok());
    // BED made from BCF and BED made from VCF must be equal byte for byte.
    ASSERT_TRUE(convert(params_for(bcf, file("a.bed"))).ok());
    ASSERT_TRUE(convert(params_for(vcf, file("b.bed"))).ok());
    const std::string rows = read_file(file("a.bed"));
    EXPECT_EQ(rows, read_file(file("b.bed")));
    // The header line and the two covered CpGs.
    const auto lines = lines_of(rows);
    ASSERT_EQ(lines.size(), 3u) << rows;
    // The CpG at zero-based 100 gives BED start 100 and end 101, with its methylation of 0.75 in
    // the fifth column.
    EXPECT_EQ(lines[1].substr(0, 20), "chr1\t100\t101\t.\t0.75\t");

    // BED written straight from the stream has the same three lines.
    ASSERT_TRUE(convert(params_for(stream_, file("c.bed"))).ok());
    EXPECT_EQ(lines_of(read_file(file("c.bed"))).size(), 3u);
}

TEST_F(Conversions, CompressAVcfThatTabixCanIndex) {
    const std::string vcf = file("a.vcf");
    write_calls(vcf, positions());
    const std::string compressed = file("b.vcf.gz");
    std::string log = captured_log("info", [&] {
        ConvertParams params = params_for(vcf, compressed);
        // The log must show the htslib route from plain to compressed VCF.
        params.total_threads = 4;
        EXPECT_TRUE(convert(params).ok());
    });
    EXPECT_NE(log.find("Converting using htslib from=Vcf to=Vcf(VcfCompressed)"), std::string::npos) << log;
    // tabix indexes only BGZF files, so status 0 shows the output is BGZF and not plain gzip.
    EXPECT_EQ(run_command("tabix -p vcf '" + compressed + "'").status, 0);
    EXPECT_EQ(bcftools_view(compressed), bcftools_view(vcf));
}

TEST_F(Conversions, CopyTheBytesWhenBothFormatsAreTheSame) {
    // Any BGZF file passes for a BCF: the bytes are copied, not parsed.
    write_file(file("text"), "not even a VCF\n");
    // a.vcf holds BGZF-compressed text that is not VCF; the BCF case forces the input format so
    // both sides match and nothing parses it.
    ASSERT_EQ(run_command("bgzip -c '" + file("text") + "' > '" + file("a.vcf") + "'").status, 0);
    // Streams joined with `cat`, and a stream between two skippable frames (magic number 0x184D2A50, four bytes).
    const std::string stream = read_file(stream_);
    write_file(file("joined.mpk.lz4"), stream + stream);
    // The explicit length of 12 keeps the NUL bytes, which would end a string built from the
    // literal alone.
    const std::string skippable(
        "\x50\x2A\x4D\x18\x04\x00\x00\x00"
        "abcd",
        12);
    write_file(file("skipped.mpk.lz4"), skippable + stream + skippable);
    const struct {
        ConvertParams params;
        std::string source;
    } cases[] = {{params_for(stream_, file("copy.mpk.lz4")), stream_},
                 {params_for(file("joined.mpk.lz4"), file("joined-copy.mpk.lz4")), file("joined.mpk.lz4")},
                 {params_for(file("skipped.mpk.lz4"), file("skipped-copy.mpk.lz4")), file("skipped.mpk.lz4")},
                 {[&] {
                      ConvertParams params = params_for(file("a.vcf"), file("b.bcf"));
                      // Forcing BCF for a .vcf path makes input and output formats equal, which
                      // selects the byte copy.
                      params.input_format = formats::InputFormat{formats::VcfLikeFormat::vcf(formats::VcfFormat::Bcf)};
                      return params;
                  }(),
                  file("a.vcf")}};
    for (const auto& c : cases) {
        const std::string log = captured_log("info", [&] { EXPECT_TRUE(convert(c.params).ok()); });
        // The copy must equal its source byte for byte, joined streams and skippable frames
        // included.
        EXPECT_EQ(read_file(c.params.output), read_file(c.source));
        EXPECT_NE(log.find("Input and output formats are the same, no conversion will be performed"),
                  std::string::npos);
        EXPECT_NE(log.find("Copied input to output without conversion"), std::string::npos);
    }
}

// A BGZF copy must end with the end-of-file block; a record stream is copied only where every reader of it reads it
// to its end.
TEST_F(Conversions, RefuseToCopyAnInputThatIsNotWhole) {
    ASSERT_TRUE(convert(params_for(stream_, file("calls.bcf"))).ok());
    const std::string bgzf = read_file(file("calls.bcf"));
    const std::string stream = read_file(stream_);
    // Dropping the last 28 bytes removes the BGZF end-of-file block, which is exactly 28 bytes
    // long.
    write_file(file("cut.bcf"), bgzf.substr(0, bgzf.size() - 28));
    // Four bytes off the end leaves the frame without its end mark. tail adds one stray byte after
    // the last frame, and cut-second truncates a second joined stream, so the error names the byte
    // where that stream starts.
    write_file(file("cut.mpk.lz4"), stream.substr(0, stream.size() - 4));
    write_file(file("tail.mpk.lz4"), stream + "x");
    write_file(file("cut-second.mpk.lz4"), stream + stream.substr(0, stream.size() - 4));
    // A whole frame whose content is no entry: its first byte, "n", decodes as the number 110.
    ASSERT_EQ(run_command("printf 'not entries' | lz4 -q -c > '" + file("text.mpk.lz4") + "'").status, 0);
    const auto stream_file = [&](const char* name) { return "Failed to read MessagePack file `" + file(name) + "`"; };
    // The snapshot is taken after all inputs exist, so any later extra name is an output or
    // temporary left by a failed copy.
    const std::set<std::string> before = names_in(dir_.path());
    const struct {
        std::string input;
        std::string output;
        std::string named;  // the context that names the input
        std::string cause;
    } cases[] = {
        {file("cut.bcf"), file("copy.bcf"), "The input `" + file("cut.bcf") + "` is not whole",
         "the input ends without the BGZF end-of-file block"},
        {file("cut.mpk.lz4"), file("copy.mpk.lz4"), stream_file("cut.mpk.lz4"),
         "LZ4 frame is truncated: the data ends before the frame's end mark"},
        {file("tail.mpk.lz4"), file("copy.mpk.lz4"), stream_file("tail.mpk.lz4"),
         "Bytes after the last LZ4 frame of \"" + file("tail.mpk.lz4") + "\" are not a frame (from byte " +
             std::to_string(stream.size()) + " on)"},
        {file("cut-second.mpk.lz4"), file("copy.mpk.lz4"), stream_file("cut-second.mpk.lz4"),
         "LZ4 frame is truncated: \"" + file("cut-second.mpk.lz4") + "\" ends inside the frame that starts at byte " +
             std::to_string(stream.size())},
        {file("text.mpk.lz4"), file("copy.mpk.lz4"), stream_file("text.mpk.lz4"),
         "invalid value: integer `110`, expected variant index 0 <= i < 3"},
    };
    for (const auto& c : cases) {
        const Status outcome = convert(params_for(c.input, c.output));
        ASSERT_FALSE(outcome.ok()) << c.input;
        const std::vector<std::string> chain = outcome.error().chain();
        EXPECT_EQ(chain.front(), "Failed to copy input to output");
        // The second context names the input; record stream inputs get the MessagePack reader's
        // wording.
        EXPECT_EQ(chain.at(1), c.named);
        EXPECT_EQ(outcome.error().root_cause(), c.cause) << outcome.error().one_line();
        EXPECT_EQ(names_in(dir_.path()), before) << c.input;  // neither the output nor a temporary
    }
}

TEST_F(Conversions, RefuseToWriteAFileOntoItself) {
    const std::string before = read_file(stream_);
    // The second spelling goes through /./, so the refusal must compare the files themselves, not
    // the text of the paths.
    const std::string outputs[] = {stream_, dir_.path().string() + "/./calls.mpk.lz4"};
    for (const std::string& output : outputs) {
        const Status outcome = convert(params_for(stream_, output));
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error().message(), "Input and output are the same file `" + output + "`");
    }
    // A refused run must not have truncated or rewritten the input.
    EXPECT_EQ(read_file(stream_), before);
}

TEST_F(Conversions, ReportWhatCannotBeConvertedOrOpened) {
    const std::string bcf = file("a.bcf");
    ASSERT_TRUE(convert(params_for(stream_, bcf)).ok());
    // A named pipe with a .vcf name. VCF to BED refuses it with the same message as a missing
    // file, since only a file or stdin is accepted.
    ASSERT_EQ(mkfifo(file("pipe.vcf").c_str(), 0600), 0);
    const struct {
        ConvertParams params;
        std::vector<std::string> chain;
    } cases[] = {
        {params_for(bcf, file("b.mpk.lz4")), {"Cannot convert Bcf to MessagePack format"}},
        {params_for(file("missing.bcf"), file("b.mpk.lz4")),
         {"Failed to open VCF file `" + file("missing.bcf") + "`", "No such file or directory (os error 2)"}},
        {params_for(file("missing.vcf"), file("b.bed.gz")),
         {"Failed to convert VCF to BED", "VCF input can only be file or stdin"}},
        {params_for(file("pipe.vcf"), file("b.bed.gz")),
         {"Failed to convert VCF to BED", "VCF input can only be file or stdin"}},
        {params_for(file("missing.mpk.lz4"), file("b.bed")),
         {"Failed to convert MessagePack to BED", "Failed to read MessagePack file `" + file("missing.mpk.lz4") + "`",
          "Failed to create MessagePack reader", "Failed to open " + file("missing.mpk.lz4"),
          "No such file or directory (os error 2)"}},
    };
    for (const auto& c : cases) {
        const Status outcome = convert(c.params);
        ASSERT_FALSE(outcome.ok()) << c.params.debug_string();
        EXPECT_EQ(outcome.error().chain(), c.chain);
    }
}

// However the output cannot be created (a missing folder, a name longer than a folder allows), the report says which
// writer failed for which output.
TEST_F(Conversions, NameTheWriterOfAnOutputThatCannotBeCreated) {
    const std::string vcf = file("a.vcf");
    write_calls(vcf, positions());
    // Longer than the 255 bytes that most file systems allow in a name.
    const auto too_long = [&](const char* suffix) { return dir_.file(std::string(252, 'k') + suffix).string(); };
    const struct {
        std::string input;
        std::string output;
        std::vector<std::string> contexts;  // the report's first lines
    } cases[] = {
        {stream_, file("missing/x.vcf.gz"), {"Failed to convert MessagePack to VCF", "Failed to create VCF writer"}},
        {stream_, too_long(".vcf.gz"), {"Failed to convert MessagePack to VCF", "Failed to create VCF writer"}},
        {stream_, too_long(".bcf"), {"Failed to convert MessagePack to VCF", "Failed to create VCF writer"}},
        {vcf, file("missing/x.bcf"), {"Failed to create VCF writer"}},
        {vcf, too_long(".vcf.gz"), {"Failed to create VCF writer"}},
        {stream_, file("missing/x.bed.gz"), {"Failed to convert MessagePack to BED", "Failed to create BED writer"}},
        {stream_, too_long(".bed.gz"), {"Failed to convert MessagePack to BED", "Failed to create BED writer"}},
        {vcf, too_long(".bed"), {"Failed to convert VCF to BED", "Failed to create BED writer"}},
        {stream_, too_long(".mpk.lz4"), {"Failed to create output"}},
    };
    const std::set<std::string> before = names_in(dir_.path());
    for (const auto& c : cases) {
        const Status outcome = convert(params_for(c.input, c.output));
        ASSERT_FALSE(outcome.ok()) << c.output;
        const std::vector<std::string> chain = outcome.error().chain();
        ASSERT_GT(chain.size(), c.contexts.size()) << outcome.error().one_line();
        // Every context but the last must match exactly; the last names the writer and gets the
        // output path appended.
        for (std::size_t i = 0; i + 1 < c.contexts.size(); ++i) EXPECT_EQ(chain[i], c.contexts[i]);
        const std::string& writer = c.contexts.back();
        // For example, Failed to create VCF writer becomes Failed to create VCF writer for output
        // file followed by the quoted path, while Failed to create output gets only the quoted
        // path.
        EXPECT_EQ(chain[c.contexts.size() - 1],
                  writer + (writer == "Failed to create output" ? "" : " for output file") + " `" + c.output + "`")
            << outcome.error().one_line();
        // Nothing may be left in the folder even though the writer failed after being given its
        // output path.
        EXPECT_EQ(names_in(dir_.path()), before) << c.output;
    }
}

TEST_F(Conversions, StopAtAVcfRecordThatCannotBeRead) {
    const std::string vcf = file("bad.vcf");
    // The second data line is on chrZ, which no ##contig line declares, and the error must report
    // it as record 2 of the input.
    write_file(vcf,
               "##fileformat=VCFv4.2\n##contig=<ID=chr1,length=1000>\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n"
               "chr1\t5\t.\tC\tT\t10\tPASS\t.\nchrZ\t7\t.\tC\tT\t10\tPASS\t.\nchr1\t9\t.\tC\tT\t10\tPASS\t.\n");
    const struct {
        const char* output;
        std::vector<std::string> chain;
    } cases[] = {
        {"b.bcf", {"Failed to read record from VCF file `" + vcf + "`", "htslib could not read record 2 of the input"}},
        {"b.bed",
         {"Failed to convert VCF to BED", "Failed to read record from VCF file `" + vcf + "`",
          "htslib could not read record 2 of the input"}}};
    for (const auto& c : cases) {
        // BCF output reports the read failure directly, while BED output wraps it in its
        // conversion context.
        const Status outcome = convert(params_for(vcf, file(c.output)));
        ASSERT_FALSE(outcome.ok()) << c.output;
        EXPECT_EQ(outcome.error().chain(), c.chain);
    }
}

TEST_F(Conversions, RejectARecordAtPositionZero) {
    const std::string vcf = file("zero.vcf");
    write_calls(vcf, positions());
    std::string text = read_file(vcf);
    // Finds the first CpG, zero-based 100, as VCF POS 101. The ten replaced characters are exactly
    // the newline, chr1, a tab, 101 and a tab.
    const std::size_t first = text.find("\nchr1\t101\t");
    ASSERT_NE(first, std::string::npos) << text;
    text.replace(first, 10, "\nchr1\t0\t");
    write_file(vcf, text);
    const Status outcome = convert(params_for(vcf, file("zero.bed")));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().chain(),
              (std::vector<std::string>{"Failed to convert VCF to BED", "Failed to convert record to BED format",
                                        "Record has POS 0, before the first base"}));
}

TEST_F(Conversions, WriteARecordWithoutAltAsOneAlleleInBcfAsInVcf) {
    const std::string bcf = file("alleles.bcf");
    const std::string vcf = file("alleles.vcf");
    ASSERT_TRUE(convert(params_for(stream_, bcf)).ok());
    ASSERT_TRUE(convert(params_for(stream_, vcf)).ok());
    write_calls(file("direct.bcf"), positions());
    // pysam prints each record's POS, allele count and alts, so 101 1 None means the CpG record
    // carries only its reference allele.
    const auto alleles = [](const std::string& path) {
        const auto run = run_command("/usr/bin/python3 -c \"import pysam\nfor r in pysam.VariantFile('" + path +
                                         "'): print(r.pos, len(r.alleles), r.alts)\"",
                                     StandardError::Discard);
        EXPECT_EQ(run.status, 0) << run.output;
        return run.output;
    };
    const std::string expected = alleles(vcf);
    EXPECT_NE(expected.find("101 1 None\n"), std::string::npos) << expected;
    // Converted BCF must match both the converted VCF and a BCF written directly.
    EXPECT_EQ(alleles(bcf), expected);
    EXPECT_EQ(alleles(file("direct.bcf")), expected);
}

TEST_F(Conversions, ReportAFailedFinalWrite) {
    // A device on which every write fails; the test is skipped where that device is missing.
    const test_support::Device full(test_support::DeviceKind::Full);
    SKIP_WITHOUT_DEVICE(full);
    // Each output format must report the failure, wherever in the write it surfaces.
    for (const char* format : {"bed", "bcf", "vcf"}) {
        ConvertParams params = params_for(stream_, full.path());
        params.output_format = formats::OutputFormat::from_cli_name(format);
        EXPECT_FALSE(convert(params).ok()) << format;
    }
    const std::string vcf = file("a.vcf");
    write_calls(vcf, positions());
    ConvertParams params = params_for(vcf, full.path());
    // Compressed VCF from VCF takes the htslib route, and its failure must be reported when the
    // output is closed.
    params.output_format = formats::OutputFormat::from_cli_name("vcf-compressed");
    const Status outcome = convert(params);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().message(), "Failed to close output file `" + full.path() + "`");
}

TEST_F(Conversions, WriteACompressedBedThatEndsWithTheBgzfEndBlock) {
    const std::string bed = file("calls.bed.gz");
    ASSERT_TRUE(convert(params_for(stream_, bed)).ok());
    // bgzip -t checks that the file is whole BGZF, and decompressing it gives the header plus the
    // two CpG rows.
    EXPECT_EQ(run_command("bgzip -t '" + bed + "'").status, 0);
    EXPECT_EQ(lines_of(run_command("bgzip -dc '" + bed + "'").output).size(), 3u);
}

TEST_F(Conversions, ApplyEachOptionOnlyToItsConversion) {
    const auto records = [&](const ConvertParams& params) {
        EXPECT_TRUE(convert(params).ok());
        return lines_of(run_command("bcftools view -H '" + params.output + "'").output).size();
    };
    const auto rows = [&](const ConvertParams& params) {
        EXPECT_TRUE(convert(params).ok());
        return lines_of(read_file(params.output)).size();
    };
    ConvertParams plain = params_for(stream_, file("plain.vcf"));
    // Plain output has 3 records; vcf_all raises that to 4, and cpgs_only keeps 2.
    EXPECT_EQ(records(plain), 3u);
    ConvertParams all = params_for(stream_, file("all.vcf"));
    all.vcf_filter.vcf_all = true;
    EXPECT_EQ(records(all), 4u);
    ConvertParams cpgs = params_for(stream_, file("cpgs.vcf"));
    cpgs.vcf_filter.cpgs_only = true;
    EXPECT_EQ(records(cpgs), 2u);
    // BED honours include_empty, giving the header, the two covered CpGs and the uncovered one.
    cpgs.bed_params.include_empty = true;
    cpgs.output = file("cpgs.bed");
    EXPECT_EQ(rows(cpgs), 4u);  // header, two covered CpGs and the empty one
    cpgs.bed_params.include_empty = false;
    // vcf_all must not reach BED: with include_empty off, the rows fall back to the header and the
    // two covered CpGs.
    cpgs.vcf_filter.vcf_all = true;
    cpgs.output = file("all.bed");
    EXPECT_EQ(rows(cpgs), 3u);
}

TEST_F(Conversions, SkipHeaderEntriesAmongTheRecords) {
    const std::string stream = file("twice.mpk.lz4");
    {
        auto writer = record_stream::MessagePackWriter::create(stream);
        ASSERT_TRUE(writer.ok());
        // A VCF header for chr1 and one sample, written again between the two records.
        const record_stream::MpkVcfHeader header{{{"chr1", 1000}}, {"sample"}, kMetadata};
        ASSERT_TRUE(writer->add_metadata(header).ok());
        const std::vector<PileupMetrics> records = positions();
        ASSERT_TRUE(writer->add(records[0]).ok());
        ASSERT_TRUE(writer->add_metadata(header).ok());
        ASSERT_TRUE(writer->add(records[1]).ok());
        ASSERT_TRUE(writer->finish().ok());
    }
    for (const char* output : {"twice.vcf", "twice.bed"}) {
        const std::string log =
            captured_log("warn", [&] { EXPECT_TRUE(convert(params_for(stream, file(output))).ok()); });
        // The repeated header is skipped with a warning, and the conversion still succeeds.
        EXPECT_NE(log.find("Skipping unsupported entry type in MessagePack file x=VcfHeader(MpkVcfHeader"),
                  std::string::npos)
            << log;
    }
    // Both outputs keep the two records; the BED file adds its header line.
    EXPECT_EQ(lines_of(run_command("bcftools view -H '" + file("twice.vcf") + "'").output).size(), 2u);
    EXPECT_EQ(lines_of(read_file(file("twice.bed"))).size(), 3u);
}

TEST_F(Conversions, FailOnATruncatedStreamAfterTheRecordsBeforeTheCut) {
    const std::string cut = file("cut.mpk.lz4");
    const std::string bytes = read_file(stream_);
    // Six bytes off the end cut into the last frame, and the conversion must fail even though
    // earlier records can be read.
    write_file(cut, std::string_view(bytes).substr(0, bytes.size() - 6));
    const Status outcome = convert(params_for(cut, file("cut.vcf")));
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().chain().front(), "Failed to convert MessagePack to VCF");
}

TEST_F(Conversions, RefuseAStreamWithoutVcfHeader) {
    const std::string stream = file("bare.mpk.lz4");
    {
        auto writer = record_stream::MessagePackWriter::create(stream);
        ASSERT_TRUE(writer.ok());
        // There is no add_metadata call, so the stream holds a record but no header for the VCF.
        ASSERT_TRUE(writer->add(positions()[0]).ok());
        ASSERT_TRUE(writer->finish().ok());
    }
    const Status outcome = convert(params_for(stream, file("bare.vcf")));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().chain(), (std::vector<std::string>{"Failed to convert MessagePack to VCF",
                                                                 "Failed to read MessagePack from `" + stream + "`",
                                                                 "MessagePack file does not contain a VCF header"}));
}

// The command as users run it: standard streams, exit statuses and messages.
TEST_F(Conversions, RunFromTheCommandLine) {
    // MELTOVA_BINARY is a compile-time macro holding the path of the built program.
    const std::string program = MELTOVA_BINARY;
    const struct {
        std::string command;
        int status;
        const char* output;
    } cases[] = {
        {program + " convert", 1, "Input is stdin but no input format was specified"},
        {program + " convert -i '" + stream_ + "' --bed-ml 1.5", 2,
         "error: invalid value '1.5' for '--bed-ml <ML_THRESHOLD>': Invalid probability: 1.5\n"},
        {program + " convert -i '" + stream_ + "' -F vcf | grep -vc '^#'", 0, "3"},
        {program + " convert -f mpk.lz4 -F bed < '" + stream_ + "' | wc -l", 0, "3"},
        {program + " convert -i '" + stream_ + "' -o '" + file("x.bcf") + "' && bcftools view -H '" + file("x.bcf") +
             "' | wc -l",
         0, "3"},
    };
    for (const auto& c : cases) {
        // Status 1 marks a failed run and 2 a rejected option. The pipelines report the last
        // command's status, and the counts check three records, or three BED lines read from
        // stdin.
        const auto run = run_command(c.command, StandardError::Capture);
        EXPECT_EQ(run.status, c.status) << c.command << "\n" << run.output;
        EXPECT_NE(run.output.find(c.output), std::string::npos) << c.command << "\n" << run.output;
    }
}

}  // namespace
}  // namespace meltova::convert
