// Damaged and mismatched inputs through every command that reads them, as users run them: every failure ends with
// status 1, a report that names its cause, and no file (not even a temporary one) in the output directory; an input
// cut short never passes for a shorter one. Interrupted runs leave nothing behind either. Valid inputs at the edges
// of SAM never fail.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/command.hpp"
#include "support/files.hpp"
#include "support/simulated_sample.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace meltova {
namespace {

using test_support::occurrences;
using test_support::read_file;
using test_support::run_command;
using test_support::StandardError;

const std::string kProgram = MELTOVA_BINARY;

// Rewrites a BAM file as two BGZF files of stored (uncompressed) blocks, so that both have the same block offsets:
// GOOD unchanged and BAD with the first CIGAR operation of one record in the middle shortened by one base, which
// htslib rejects when it reads the record ("CIGAR and query sequence lengths differ").
constexpr const char* kShortenCigar = R"(
import gzip, struct, sys, zlib
source, good, bad = sys.argv[1:4]
raw = bytearray(gzip.decompress(open(source, 'rb').read()))
at = 8 + struct.unpack_from('<i', raw, 4)[0]
n_ref = struct.unpack_from('<i', raw, at)[0]
at += 4
for _ in range(n_ref):
    at += 8 + struct.unpack_from('<i', raw, at)[0]
records = []
while at < len(raw):
    records.append(at)
    at += 4 + struct.unpack_from('<i', raw, at)[0]
for start in records[len(records) // 2:]:
    name_length, cigar_ops = raw[start + 12], struct.unpack_from('<H', raw, start + 16)[0]
    cigar_at = start + 36 + name_length
    op = struct.unpack_from('<I', raw, cigar_at)[0]
    if cigar_ops > 0 and op & 15 == 0 and op >> 4 > 1:
        break
def write(path, data):
    with open(path, 'wb') as out:
        for begin in range(0, len(data), 60000):
            chunk = bytes(data[begin:begin + 60000])
            packer = zlib.compressobj(0, zlib.DEFLATED, -15)
            body = packer.compress(chunk) + packer.flush()
            out.write(b'\x1f\x8b\x08\x04\0\0\0\0\0\xff\x06\0BC\x02\0' + struct.pack('<H', len(body) + 25))
            out.write(body + struct.pack('<II', zlib.crc32(chunk), len(chunk)))
        out.write(bytes.fromhex('1f8b08040000000000ff0600424302001b0003000000000000000000'))
write(good, raw)
struct.pack_into('<I', raw, cigar_at, op - 16)
write(bad, raw)
)";

// The data of a test suite, made once in a temporary directory, and each test's output directory. `Suite` gives
// every suite its own data.
template <class Suite, class Base = ::testing::Test>
class SuiteFiles : public Base {
  public:
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }

  protected:
    static std::string dir() { return data_->path().string(); }
    std::string out() const { return out_.path().string(); }

    // Runs `meltova` in the data directory with `OUT` standing for the output directory.
    test_support::CommandResult meltova(const std::string& arguments) const {
        return run_command(
            "cd '" + dir() + "' && export OUT='" + out() + "' NO_COLOR=1 REF_PATH=: && " + kProgram + " " + arguments,
            StandardError::Capture);
    }

    static inline test_support::TempDir* data_ = nullptr;
    test_support::TempDir out_;
};

class DamagedInputs : public SuiteFiles<DamagedInputs> {
  protected:
    static void SetUpTestSuite() {
        data_ = new test_support::TempDir();
        const std::string d = dir();
        test_support::write_file(data_->file("shorten_cigar.py"), kShortenCigar);
        const auto simulated =
            test_support::simulate_sample(data_->path(), "--genome-size 30000 --contigs 2 --seed 3 --threads 2");
        ASSERT_EQ(simulated.status, 0) << simulated.output;
        const auto made = run_command(
            "cd '" + d + "' && " + kProgram +
                " call truth.bam -r ref.fa --no-ml -o calls.bcf --bed calls.bed.gz"
                // Half a BAM, and a BAM with garbage in a compressed block, both with the index of the whole file.
                " && size=$(stat -c %s truth.bam) && head -c $((size / 2)) truth.bam > cut.bam"
                " && cp truth.bam.bai cut.bam.bai && cp truth.bam corrupt.bam && cp truth.bam.bai corrupt.bam.bai"
                " && printf 'damaged-damaged-damaged-damaged' | dd of=corrupt.bam bs=1 seek=$((size / 2))"
                " conv=notrunc status=none"
                // One record htslib refuses to decode.
                " && /usr/bin/python3 shorten_cigar.py truth.bam stored.bam bad_cigar.bam && samtools index stored.bam"
                " && cp stored.bam.bai bad_cigar.bam.bai"
                // A calls BED without its index, and one that is not BGZF at all.
                " && cp calls.bed.gz unindexed.bed.gz && head -c 3000 /dev/urandom > random.bed.gz"
                " && printf 'x' > random.bed.gz.tbi"
                // A reference without the second contig, and one whose first contig is shorter.
                " && samtools faidx ref.fa chr1 > one_contig.fa && samtools faidx one_contig.fa"
                " && samtools faidx ref.fa chr1:1-16000 chr2 | sed 's/^>chr1:1-16000/>chr1/' > short.fa"
                " && samtools faidx short.fa"
                // A BCF cut short: no BGZF end-of-file block.
                " && head -c $(($(stat -c %s calls.bcf) - 28)) calls.bcf > cut.bcf"
                // A BAM written again after it was indexed, and one whose index is older but matches it.
                " && cp truth.bam stale.bam && samtools index stale.bam && samtools view -b -l 1 -o stale.bam truth.bam"
                " && touch -d 2020-01-01 stale.bam.bai"
                " && cp truth.bam old_index.bam && cp truth.bam.bai old_index.bam.bai"
                " && touch -d 2020-01-01 old_index.bam.bai"
                // A CRAM file and a reference whose chr1 has other bases than the one it was written with.
                " && export REF_PATH=: && samtools view -C -T ref.fa -o truth.cram truth.bam"
                " && samtools index truth.cram"
                " && awk '/^>/ {c = $1} c == \">chr1\" && !/^>/ {gsub(/A/, \"C\")} {print}' ref.fa > other.fa"
                " && samtools faidx other.fa",
            StandardError::Capture);
        ASSERT_EQ(made.status, 0) << made.output;
    }
    // The files of the output directory, temporary ones included.
    std::vector<std::string> outputs() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(out_.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct DamagedCase {
    std::string arguments;
    std::vector<std::string> causes;  // each in the report
};

TEST_F(DamagedInputs, FailWithTheCauseAndLeaveNoOutput) {
    const std::string call = "call --no-ml -@ 3 -o $OUT/calls.vcf.gz --bed $OUT/calls.bed.gz ";
    const std::string per_read = "per-read -@ 3 --bed $OUT/reads.bed.gz ";
    const std::string bam = "bam standard -@ 3 -o $OUT/out.bam ";
    const std::string cut = "\"cut.bam\"";
    const std::string bad_cigar = "\"bad_cigar.bam\"";
    const std::string corrupt = "\"corrupt.bam\"";
    const DamagedCase cases[] = {
        {call + "cut.bam -r ref.fa", {cut + " ends without the BGZF end-of-file block"}},
        {per_read + "cut.bam -r ref.fa", {cut + " ends without the BGZF end-of-file block"}},
        {bam + "cut.bam -r ref.fa calls.bed.gz", {cut + " ends without the BGZF end-of-file block"}},
        {call + "corrupt.bam -r ref.fa", {"Failed to process segment", corrupt}},
        {per_read + "corrupt.bam -r ref.fa", {"Failed to process segment", corrupt}},
        {bam + "corrupt.bam -r ref.fa calls.bed.gz", {"Failed to process segment", corrupt}},
        {call + "bad_cigar.bam -r ref.fa",
         {"Failed to process segment", bad_cigar, "CIGAR and query sequence lengths"}},
        {per_read + "bad_cigar.bam -r ref.fa", {"Failed to process segment", bad_cigar, "htslib status -4"}},
        {bam + "bad_cigar.bam -r ref.fa calls.bed.gz", {"Failed to process segment", bad_cigar, "htslib status -4"}},
        {per_read + "truth.bam -r ref.fa --calls unindexed.bed.gz", {"Failed to read calls from BED file"}},
        {bam + "truth.bam -r ref.fa unindexed.bed.gz",
         {"Failed to read calls from BED file unindexed.bed.gz",
          "it has no tabix index: `unindexed.bed.gz.tbi` does not exist"}},
        {bam + "truth.bam -r ref.fa random.bed.gz", {"Failed to read calls from BED file random.bed.gz"}},
        {call + "truth.bam -r one_contig.fa", {"sequence \"chr2\" of the alignment file is not in the FASTA file"}},
        {per_read + "truth.bam -r one_contig.fa", {"sequence \"chr2\" of the alignment file is not in the FASTA"}},
        {bam + "truth.bam -r one_contig.fa calls.bed.gz", {"sequence \"chr2\" of the alignment file is not in"}},
        {call + "truth.bam -r short.fa",
         {"sequence \"chr1\" is 17142 bases long in the alignment file \"truth.bam\" but 16000 in the FASTA file"}},
        {bam + "truth.bam -r short.fa calls.bed.gz", {"sequence \"chr1\" is 17142 bases long"}},
        {"convert -i cut.bcf -o $OUT/copy.bcf", {"the input ends without the BGZF end-of-file block"}},
    };
    for (const DamagedCase& c : cases) {
        const auto run = meltova(c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments << "\n" << run.output;
        for (const std::string& cause : c.causes) {
            EXPECT_NE(run.output.find(cause), std::string::npos) << c.arguments << ": " << cause << "\n" << run.output;
        }
        EXPECT_EQ(outputs(), std::vector<std::string>()) << c.arguments;
        std::filesystem::remove_all(out_.path());
        std::filesystem::create_directory(out_.path());
    }
}

TEST_F(DamagedInputs, AWrongFileAsTheReferenceOrTheAlignmentsIsNamedForWhatItIs) {
    const auto made = run_command(
        "cd '" + dir() + "' && bcftools view -Oz -o wrong.vcf.gz calls.bcf" +
            " && samtools view -h -o wrong.sam truth.bam && " + kProgram +
            " call truth.bam -r ref.fa --no-ml -l chr1:1-2000 -o wrong.mpk.lz4 2> /dev/null"
            // A reference as public ones ship, compressed with plain gzip; reads, plain and BGZF; a BAM never indexed.
            " && gzip -c ref.fa > ref.fa.gz && samtools fastq truth.bam > reads.fq 2> /dev/null"
            " && bgzip -c reads.fq > reads.fq.gz && cp truth.bam unindexed.bam",
        StandardError::Capture);
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string stream = "it is an LZ4 file, such as a record stream or a model";
    const std::string reads = "it is a FASTQ file of reads, not a FASTA file of the reference";
    const std::string fasta_context = "Failed to open FASTA file ";
    const std::string alignments_context = "Failed to open indexed alignment file ";
    struct Wrong {
        std::string inputs;  // the alignments and the reference
        std::vector<std::string> texts;
    };
    const Wrong wrongs[] = {
        {"truth.bam -r wrong.vcf.gz", {fasta_context + "\"wrong.vcf.gz\"", "it is a VCF file, not a FASTA file"}},
        {"truth.bam -r stored.bam", {fasta_context + "\"stored.bam\"", "it is a BAM file, not a FASTA file"}},
        {"truth.bam -r wrong.mpk.lz4", {fasta_context + "\"wrong.mpk.lz4\"", stream + ", not a FASTA file"}},
        {"wrong.mpk.lz4 -r ref.fa", {alignments_context + "\"wrong.mpk.lz4\"", stream + ", not a BAM or CRAM file"}},
        {"ref.fa -r ref.fa", {alignments_context + "\"ref.fa\"", "it is a FASTA file, not a BAM or CRAM file"}},
        {"wrong.sam -r ref.fa",
         {alignments_context + "\"wrong.sam\"",
          "it is a SAM text file, which cannot be indexed: sort it to BAM with `samtools sort -o \"wrong.bam\" "
          "\"wrong.sam\"`"}},
        {"truth.bam -r ref.fa.gz",
         {fasta_context + "\"ref.fa.gz\"",
          "it is a gzip-compressed FASTA file, which cannot be indexed: recompress it with `bgzip`: `zcat "
          "\"ref.fa.gz\" | bgzip > \"ref.fa.bgz\"`"}},
        {"truth.bam -r reads.fq", {fasta_context + "\"reads.fq\"", reads}},
        {"truth.bam -r reads.fq.gz", {fasta_context + "\"reads.fq.gz\"", reads}},
        {"unindexed.bam -r ref.fa",
         {alignments_context + "\"unindexed.bam\"",
          "it has no index: htslib looked for \"unindexed.bam.csi\", \"unindexed.csi\", \"unindexed.bam.bai\" "
          "and \"unindexed.bai\""}},
    };
    const std::string commands[] = {"call --no-ml -o $OUT/calls.vcf.gz {} ", "per-read --bed $OUT/reads.bed.gz {}",
                                    "bam standard -o $OUT/out.bam {} calls.bed.gz",
                                    "ml train -o $OUT/model.mpk.lz4 {} truth.vcf.gz"};
    for (const Wrong& wrong : wrongs) {
        for (const std::string& command : commands) {
            const std::string arguments = fmt::format(fmt::runtime(command), wrong.inputs);
            const auto run = meltova(arguments);
            EXPECT_EQ(run.status, 1) << arguments << "\n" << run.output;
            for (const std::string& text : wrong.texts) {
                EXPECT_TRUE(test_support::contains(run.output, text)) << arguments << ": " << text << "\n"
                                                                      << run.output;
            }
            for (const std::string_view untrue : {"No such file or directory", "Exec format error"}) {
                EXPECT_FALSE(test_support::contains(run.output, untrue)) << arguments << "\n" << run.output;
            }
            EXPECT_EQ(outputs(), std::vector<std::string>()) << arguments;
        }
    }
    // The reference was not taken for a FASTA file: htslib built no index beside it.
    for (const std::string input :
         {"wrong.vcf.gz", "stored.bam", "wrong.mpk.lz4", "ref.fa.gz", "reads.fq", "reads.fq.gz"}) {
        for (const std::string index : {".fai", ".gzi"}) {
            EXPECT_FALSE(std::filesystem::exists(dir() + "/" + input + index)) << input << index;
        }
    }
}

// The MD5 checksum that samtools gives chr1 of a FASTA file.
std::string chr1_md5(const std::string& fasta) {
    return run_command("samtools dict '" + fasta + "' | grep -P '\\tSN:chr1\\t' | grep -o 'M5:[0-9a-f]*' | cut -c4-")
        .output;
}

TEST_F(DamagedInputs, ReportAnIndexOlderThanItsFileAndAnotherReferenceAsWhatTheyAre) {
    const std::string old_index =
        "the index \"stale.bam.bai\" is older than the alignment file \"stale.bam\", which was written again after the "
        "index was made (htslib status -2)";
    const std::string other_reference =
        "sequence \"chr1\" of the FASTA file \"other.fa\" is not the one the CRAM file \"truth.cram\" was written with";
    const std::string checksums = "Note: Its MD5 checksum is " + chr1_md5(dir() + "/other.fa").substr(0, 32) +
                                  ", but " + chr1_md5(dir() + "/ref.fa").substr(0, 32) +
                                  " in the header of the CRAM file\n";
    const DamagedCase inputs[] = {
        {"stale.bam -r ref.fa", {old_index, "Suggestion: Rebuild the index: `samtools index \"stale.bam\"`\n"}},
        {"truth.cram -r other.fa",
         {other_reference, checksums,
          "Suggestion: Give with `-r` the reference the CRAM file was written with; its header names \""}},
    };
    const std::string commands[] = {
        "call $IN --no-ml -@ 3 -o $OUT/calls.vcf.gz --bed $OUT/calls.bed.gz",
        "per-read $IN -@ 3 --bed $OUT/reads.bed.gz",
        "bam standard $IN calls.bed.gz -@ 3 -o $OUT/out.bam",
        "ml train $IN truth.vcf.gz -@ 3 -o $OUT/model.mpk.lz4",
    };
    for (const DamagedCase& input : inputs) {
        for (std::string command : commands) {
            command.replace(command.find("$IN"), 3, input.arguments);
            const auto run = meltova(command);
            EXPECT_EQ(run.status, 1) << command << "\n" << run.output;
            for (const std::string& cause : input.causes) {
                EXPECT_NE(run.output.find(cause), std::string::npos) << command << ": " << cause << "\n" << run.output;
            }
            EXPECT_EQ(run.output.find("truncated"), std::string::npos) << command << "\n" << run.output;
            EXPECT_EQ(outputs(), std::vector<std::string>()) << command;
        }
    }
}

TEST_F(DamagedInputs, AnOlderIndexThatStillMatchesItsFileReadsAsBefore) {
    for (const std::string input : {"truth.bam", "old_index.bam"}) {
        for (const std::string& command : {"call " + input + " -r ref.fa --no-ml -@ 3 -o $OUT/" + input + ".vcf",
                                           "per-read " + input + " -r ref.fa -@ 3 --bed $OUT/" + input + ".bed"}) {
            const auto run = meltova(command);
            EXPECT_EQ(run.status, 0) << command << "\n" << run.output;
            EXPECT_EQ(run.output.find("WARN"), std::string::npos) << command << "\n" << run.output;
        }
    }
    const auto calls = [&](const std::string& name) {
        return run_command("grep -v '^##' '" + out() + "/" + name + ".vcf'").output;
    };
    EXPECT_EQ(calls("old_index.bam"), calls("truth.bam"));
    EXPECT_EQ(read_file(out() + "/old_index.bam.bed"), read_file(out() + "/truth.bam.bed"));
}

// Recompresses a BGZF file in blocks of 2,000 bytes of content, so that even a tiny file holds many blocks and its
// second contig starts in a block of its own.
constexpr const char* kReblock = R"(
import struct, sys, zlib
source, target = sys.argv[1:3]
data, raw, at = open(source, 'rb').read(), bytearray(), 0
while at < len(data):
    size = struct.unpack_from('<H', data, at + 16)[0] + 1
    raw += zlib.decompress(data[at + 18:at + size - 8], -15)
    at += size
with open(target, 'wb') as out:
    for begin in range(0, len(raw), 2000):
        chunk = bytes(raw[begin:begin + 2000])
        packer = zlib.compressobj(6, zlib.DEFLATED, -15)
        body = packer.compress(chunk) + packer.flush()
        out.write(b'\x1f\x8b\x08\x04\0\0\0\0\0\xff\x06\0BC\x02\0' + struct.pack('<H', len(body) + 25))
        out.write(body + struct.pack('<II', zlib.crc32(chunk), len(chunk)))
    out.write(bytes.fromhex('1f8b08040000000000ff0600424302001b0003000000000000000000'))
)";

// Writes a BGZF file cut at the start of the block that holds the first record of chr2, as a copy that died there
// leaves it. The kind is "text" (VCF, BED) or "bam".
constexpr const char* kCutBeforeSecondContig = R"(
import struct, sys, zlib
source, kind, target = sys.argv[1:4]
data, raw, starts, at = open(source, 'rb').read(), bytearray(), [], 0
while at < len(data):
    size = struct.unpack_from('<H', data, at + 16)[0] + 1
    starts.append((len(raw), at))
    raw += zlib.decompress(data[at + 18:at + size - 8], -15)
    at += size
if kind == 'text':
    first = raw.index(b'\nchr2\t') + 1
else:
    at = 8 + struct.unpack_from('<i', raw, 4)[0]
    n_ref = struct.unpack_from('<i', raw, at)[0]
    at += 4
    for _ in range(n_ref):
        at += 8 + struct.unpack_from('<i', raw, at)[0]
    while struct.unpack_from('<i', raw, at + 4)[0] != 1:
        at += 4 + struct.unpack_from('<i', raw, at)[0]
    first = at
cut = max(offset for content, offset in starts if content <= first)
assert cut > starts[1][1], 'chr2 starts in the first data block'
open(target, 'wb').write(data[:cut])
)";

// One kind of input and the runs that read it. Each file is a copy cut short the way a full disk or a killed copy
// leaves it, with the index of the whole file beside it: in the middle of a compressed block ("mid") and where the
// data of the second contig begins ("before").
struct CutInput {
    const char* name;
    std::vector<std::string> files;  // each stands for $IN in turn
    // Commands with $IN; $T, where it appears, is the thread count (1 and 2) and $L a region option (none and
    // `-l chr2`).
    std::vector<std::string> runs;
};

void PrintTo(const CutInput& input, std::ostream* out) { *out << input.name; }

const CutInput kCutInputs[] = {
    {"Alignments",
     {"mid.bam", "before.bam", "mid.cram", "before.cram"},
     {"call $IN -r ref.fa --no-ml -@ $T $L -o $OUT/calls.vcf.gz --bed $OUT/calls.bed.gz",
      "per-read $IN -r ref.fa -@ $T $L --bed $OUT/reads.bed.gz",
      "bam standard $IN -r ref.fa calls.bed.gz -@ $T $L -o $OUT/out.bam",
      "ml train -r ref.fa $IN truth.vcf.gz -@ $T $L -o $OUT/model.mpk.lz4"}},
    {"Reference",
     {"mid.fa", "before.fa"},
     {"call truth.bam -r $IN --no-ml -@ $T $L -o $OUT/calls.vcf.gz",
      "per-read truth.bam -r $IN -@ $T $L --bed $OUT/reads.bed.gz",
      "bam standard truth.bam -r $IN calls.bed.gz -@ $T $L -o $OUT/out.bam",
      "ml train -r $IN truth.bam truth.vcf.gz -@ $T $L -o $OUT/model.mpk.lz4"}},
    {"CallsBed",
     {"mid.bed.gz", "before.bed.gz"},
     {"per-read truth.bam -r ref.fa --calls $IN -@ $T $L --bed $OUT/reads.bed.gz",
      "bam standard truth.bam -r ref.fa $IN -@ $T $L -o $OUT/out.bam"}},
    {"TruthVcf",
     {"mid.truth.vcf.gz", "before.truth.vcf.gz"},
     {"ml train -r ref.fa truth.bam $IN -@ $T $L -o $OUT/model.mpk.lz4",
      "verify calls.vcf.gz --truth $IN -@ $T $L --output-json $OUT/report.json"}},
    {"CallsVcf",
     {"mid.calls.vcf.gz", "before.calls.vcf.gz"},
     {"verify calls.vcf.gz --competitor $IN -@ $T $L --output-json $OUT/report.json",
      "verify $IN --truth truth.vcf.gz -@ $T $L --output-json $OUT/report.json",
      "convert -i $IN -o $OUT/calls.bcf -@ $T", "convert -i $IN -o $OUT/calls.bed"}},
    {"RecordStream",
     {"mid.mpk.lz4", "before.mpk.lz4"},
     {"convert -i $IN -o $OUT/calls.vcf", "convert -i $IN -o $OUT/calls.bed", "convert -i $IN -o $OUT/copy.mpk.lz4",
      "view $IN -o $OUT/calls.jsonl"}},
    {"Model",
     {"mid.model.mpk.lz4", "before.model.mpk.lz4"},
     {"call truth.bam -r ref.fa --model $IN -o $OUT/calls.vcf", "ml pack $IN $IN $IN -o $OUT/packed.mpk.lz4"}},
};

class CutInputs : public SuiteFiles<CutInputs, ::testing::TestWithParam<CutInput>> {
  protected:
    static void SetUpTestSuite() {
        data_ = new test_support::TempDir();
        test_support::write_file(data_->file("reblock.py"), kReblock);
        test_support::write_file(data_->file("cut_before.py"), kCutBeforeSecondContig);
        const auto simulated = test_support::simulate_sample(
            data_->path(), "--genome-size 16000 --contigs 2 --snv-rate 0.02 --seed 3 --threads 2");
        ASSERT_EQ(simulated.status, 0) << simulated.output;
        const auto made = run_command(
            "cd '" + dir() + "' && half() { head -c $(($(stat -c %s $1) / $3)) $1 > $2; } && " + kProgram +
                " call truth.bam -r ref.fa --no-ml -o whole.vcf.gz --bed whole.bed.gz 2>/dev/null && " + kProgram +
                " call truth.bam -r ref.fa --no-ml -o calls.mpk.lz4 2>/dev/null"
                // Small blocks, indexed whole.
                " && /usr/bin/python3 reblock.py whole.vcf.gz calls.vcf.gz && bcftools index calls.vcf.gz"
                " && tabix -p vcf calls.vcf.gz"
                " && /usr/bin/python3 reblock.py whole.bed.gz calls.bed.gz && tabix -p bed calls.bed.gz"
                " && mv truth.vcf.gz simulated.vcf.gz && /usr/bin/python3 reblock.py simulated.vcf.gz truth.vcf.gz"
                " && bcftools index -f truth.vcf.gz && tabix -p vcf truth.vcf.gz"
                " && /usr/bin/python3 reblock.py truth.bam small.bam && mv small.bam truth.bam"
                " && samtools index truth.bam"
                " && samtools view -C -T ref.fa -o truth.cram truth.bam && samtools index truth.cram"
                // The cut copies.
                " && half truth.bam mid.bam 2 && /usr/bin/python3 cut_before.py truth.bam bam before.bam"
                " && half truth.cram mid.cram 2"
                " && head -c $(zcat truth.cram.crai | awk '$1 == 1 {print $4; exit}') truth.cram > before.cram"
                " && half ref.fa mid.fa 2 && head -c $(grep -b '^>chr2' ref.fa | cut -d: -f1) ref.fa > before.fa"
                " && half calls.bed.gz mid.bed.gz 2"
                " && /usr/bin/python3 cut_before.py calls.bed.gz text before.bed.gz"
                " && half truth.vcf.gz mid.truth.vcf.gz 2"
                " && /usr/bin/python3 cut_before.py truth.vcf.gz text before.truth.vcf.gz"
                " && half calls.vcf.gz mid.calls.vcf.gz 2"
                " && /usr/bin/python3 cut_before.py calls.vcf.gz text before.calls.vcf.gz"
                " && half calls.mpk.lz4 mid.mpk.lz4 2 && half calls.mpk.lz4 before.mpk.lz4 4"
                // The first blocks of the built-in model's frame: a cut anywhere in it is inside a block.
                " && head -c 100000 '" MELTOVA_DEFAULT_MODEL
                "' > mid.model.mpk.lz4"
                " && head -c 30000 '" MELTOVA_DEFAULT_MODEL
                "' > before.model.mpk.lz4"
                // The indexes of the whole files.
                " && for cut in mid before; do cp truth.bam.bai $cut.bam.bai && cp truth.cram.crai $cut.cram.crai"
                " && cp ref.fa.fai $cut.fa.fai && cp calls.bed.gz.tbi $cut.bed.gz.tbi"
                " && for index in csi tbi; do cp truth.vcf.gz.$index $cut.truth.vcf.gz.$index"
                " && cp calls.vcf.gz.$index $cut.calls.vcf.gz.$index; done; done",
            StandardError::Capture);
        ASSERT_EQ(made.status, 0) << made.output;
    }
};

// Each run, at one and two threads, ends with status 1 within the time limit, names the cut file and leaves nothing
// in the output directory.
TEST_P(CutInputs, FailEveryRunNamingTheFileAndLeavingNoOutput) {
    // Once per thread count here; `ctest --repeat until-fail:N` repeats the whole table, which runs in minutes on a
    // loaded sanitizer build.
    constexpr int kRepeats = 1;
    const CutInput& input = GetParam();
    for (const std::string& file : input.files) {
        for (const std::string& run : input.runs) {
            const bool threads = run.find("$T") != std::string::npos;
            const bool regions = run.find("$L") != std::string::npos;
            for (const char* region : {"", "-l chr2"}) {
                if (*region != '\0' && !regions) continue;
                // The loop stops at the first run that does not fail as it should and shows its output.
                const std::string script =
                    "cd '" + dir() + "' && export IN=" + file + " OUT='" + out() + "' L='" + region +
                    "' NO_COLOR=1 && for T in " + (threads ? "1 2" : "1") + "; do for i in $(seq " +
                    std::to_string(threads ? kRepeats : 2 * kRepeats) + "); do timeout 60 " + kProgram + " " + run +
                    " > run.log 2>&1; status=$?; if [ $status -ne 1 ] || ! grep -qF \"$IN\" run.log"
                    " || [ -n \"$(ls -A \"$OUT\")\" ]; then echo \"T=$T status $status\"; ls -A \"$OUT\";"
                    " cat run.log; exit 1; fi; done; done";
                const auto result = run_command(script, StandardError::Capture);
                EXPECT_EQ(result.status, 0) << file << ": " << run << " " << region << "\n" << result.output;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CutInputs, ::testing::ValuesIn(kCutInputs),
                         [](const ::testing::TestParamInfo<CutInput>& info) { return std::string(info.param.name); });

// Record streams joined with `cat`, as shards of one run are: every shard in turn, whatever lies between whole
// frames; bytes after the last frame must be a whole frame too.
class JoinedFrames : public SuiteFiles<JoinedFrames> {
  protected:
    static constexpr int kShards = 4;

    static void SetUpTestSuite() {
        data_ = new test_support::TempDir();
        const auto simulated =
            test_support::simulate_sample(data_->path(), "--genome-size 30000 --contigs 2 --seed 5 --threads 2");
        ASSERT_EQ(simulated.status, 0) << simulated.output;
        // Three shards of chr1 (a VCF header of chr1 alone each) and one of chr2; each converted and viewed alone.
        const auto made =
            run_command("cd '" + dir() + "' && m='" + kProgram +
                            "' && i=0 && for region in chr1:1-5000 chr1:5001-10000 chr1:10001 chr2; do i=$((i + 1))"
                            " && $m call truth.bam -r ref.fa --no-ml -l $region -o shard$i.mpk.lz4 2>/dev/null"
                            " && $m convert -i shard$i.mpk.lz4 -o shard$i.vcf 2>/dev/null"
                            " && $m convert -i shard$i.mpk.lz4 -o shard$i.bed 2>/dev/null"
                            " && $m view shard$i.mpk.lz4 -o shard$i.jsonl 2>/dev/null || exit 1; done"
                            // A skippable frame (magic number 0x184D2A50) of four bytes.
                            " && printf '\\120\\052\\115\\030\\004\\000\\000\\000abcd' > skippable"
                            " && printf 'not a frame' > garbage && head -c 64 /dev/zero > zeros"
                            " && head -c $(($(stat -c %s shard2.mpk.lz4) / 2)) shard2.mpk.lz4 > half",
                        StandardError::Capture);
        ASSERT_EQ(made.status, 0) << made.output;
    }

    // The lines of a file without its header lines ("#...").
    static std::string body(const std::string& path) {
        std::string out;
        std::istringstream lines(read_file(path));
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("#")) out += line + "\n";
        }
        return out;
    }
};

TEST_F(JoinedFrames, ConvertAndViewReadEveryShardOrFailNamingTheFile) {
    struct Case {
        const char* name;
        std::vector<std::string> parts;  // files of the data directory, joined in this order
        std::vector<int> shards;         // the shards read, when the run succeeds
        std::string error;               // otherwise, the end of the report's last line
    };
    const auto not_a_frame = [](const char* from) {
        return "are not a frame (from byte " + std::to_string(std::filesystem::file_size(dir() + "/" + from)) + " on)";
    };
    const Case cases[] = {
        {"two shards", {"shard1.mpk.lz4", "shard2.mpk.lz4"}, {1, 2}, ""},
        {"three shards", {"shard1.mpk.lz4", "shard2.mpk.lz4", "shard3.mpk.lz4"}, {1, 2, 3}, ""},
        {"a skippable frame between", {"skippable", "shard1.mpk.lz4", "skippable", "shard3.mpk.lz4"}, {1, 3}, ""},
        {"two contigs", {"shard1.mpk.lz4", "shard4.mpk.lz4"}, {1, 4}, ""},
        {"garbage after", {"shard1.mpk.lz4", "garbage"}, {}, not_a_frame("shard1.mpk.lz4")},
        {"zeros after", {"shard2.mpk.lz4", "zeros"}, {}, not_a_frame("shard2.mpk.lz4")},
        {"half a frame after",
         {"shard1.mpk.lz4", "half"},
         {},
         "ends inside the frame that starts at byte " +
             std::to_string(std::filesystem::file_size(dir() + "/shard1.mpk.lz4"))},
    };
    for (const Case& c : cases) {
        std::string joined_bytes;
        for (const std::string& part : c.parts) joined_bytes += read_file(dir() + "/" + part);
        const test_support::TempDir inputs;
        const std::string joined = inputs.file("joined.mpk.lz4").string();
        test_support::write_file(joined, joined_bytes);
        // The first shard's VCF header names chr1 alone: VCF output of chr2 fails, saying why.
        const bool vcf = std::find(c.shards.begin(), c.shards.end(), kShards) == c.shards.end();
        for (const std::string output : {"out.vcf", "out.bed", "out.jsonl", "out.mpk.lz4"}) {
            if (output == "out.vcf" && !vcf) {
                const auto run = meltova("convert -i '" + joined + "' -o $OUT/out.vcf");
                EXPECT_EQ(run.status, 1) << c.name << "\n" << run.output;
                EXPECT_NE(run.output.find("join the VCF files with `bcftools concat`"), std::string::npos)
                    << run.output;
                EXPECT_FALSE(std::filesystem::exists(out() + "/out.vcf")) << c.name;
                continue;
            }
            const std::string command = output == "out.jsonl" ? "view '" + joined + "' -o $OUT/" + output
                                                              : "convert -i '" + joined + "' -o $OUT/" + output;
            const auto run = meltova(command);
            if (c.error.empty()) {
                ASSERT_EQ(run.status, 0) << c.name << ": " << command << "\n" << run.output;
                std::string expected;
                std::string kind = output.substr(output.find('.'));
                std::string written = out() + "/" + output;
                // A copy of the bytes, from which `view` prints the lines of every shard.
                if (kind == ".mpk.lz4") {
                    EXPECT_EQ(read_file(written), joined_bytes) << c.name;
                    const auto viewed = meltova("view '" + written + "' -o $OUT/copy.jsonl");
                    ASSERT_EQ(viewed.status, 0) << c.name << "\n" << viewed.output;
                    kind = ".jsonl";
                    written = out() + "/copy.jsonl";
                }
                for (const int shard : c.shards) expected += body(dir() + "/shard" + std::to_string(shard) + kind);
                EXPECT_EQ(body(written), expected) << c.name << ": " << command;
                std::filesystem::remove(written);
            } else {
                EXPECT_EQ(run.status, 1) << c.name << ": " << command << "\n" << run.output;
                EXPECT_NE(run.output.find(c.error + "\n"), std::string::npos) << c.name << ": " << run.output;
                EXPECT_NE(run.output.find(joined), std::string::npos) << c.name << ": " << run.output;
                EXPECT_FALSE(std::filesystem::exists(out() + "/" + output)) << c.name << ": " << command;
            }
            std::filesystem::remove(out() + "/" + output);
        }
    }
    EXPECT_NE(read_file(dir() + "/shard4.bed").find("chr2\t"), std::string::npos);

    const auto piped = run_command("cd '" + dir() + "' && cat shard1.mpk.lz4 zeros | NO_COLOR=1 " + kProgram +
                                       " view - -o '" + out() + "/out.jsonl'",
                                   StandardError::Capture);
    EXPECT_EQ(piped.status, 1) << piped.output;
    EXPECT_NE(piped.output.find("Bytes after the last LZ4 frame of standard input are not a frame (from byte " +
                                std::to_string(std::filesystem::file_size(dir() + "/shard1.mpk.lz4")) + " on)\n"),
              std::string::npos)
        << piped.output;
}

// A model file holds one model, read frame after frame: skippable frames around it are skipped; bytes after its last
// frame that are not a frame, and a second model (in a later frame or in the model's own), are refused naming the file.
TEST_F(JoinedFrames, AModelFileLoadsFrameAfterFrameAndIsRefusedWithMoreAfterTheModel) {
    const test_support::TempDir inputs;
    const auto made =
        run_command("cd '" + inputs.path().string() + "' && m='" MELTOVA_DEFAULT_MODEL "' && s='" + dir() +
                    "/skippable' && cat \"$s\" \"$m\" \"$s\" > skipped.mpk.lz4"
                    " && { cat \"$m\"; printf appended; } > appended.mpk.lz4"
                    " && cat \"$m\" \"$m\" > joined.mpk.lz4"
                    " && { lz4 -dc \"$m\"; lz4 -dc \"$m\"; } | lz4 -q -c > one-frame.mpk.lz4"
                    " && lz4 -dc \"$m\" | wc -c");
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string more = "are not allowed: a model file holds one model (from byte " +
                             std::to_string(std::stoull(made.output)) + " of the decompressed content on)";
    struct Case {
        const char* file;    // in the inputs directory
        std::string after;   // what the bytes follow ("" when the model loads)
        std::string reason;  // the end of the message, after the quoted path
    };
    const Case cases[] = {
        {"skipped.mpk.lz4", "", ""},
        {"appended.mpk.lz4", "the last LZ4 frame",
         "are not a frame (from byte " + std::to_string(std::filesystem::file_size(MELTOVA_DEFAULT_MODEL)) + " on)"},
        {"joined.mpk.lz4", "the combined model", more},
        {"one-frame.mpk.lz4", "the combined model", more},
    };
    const std::string call = "call truth.bam -r ref.fa -l chr1:1-2000 -o $OUT/calls.vcf --model ";
    for (const Case& c : cases) {
        const std::string path = inputs.file(c.file).string();
        const auto run = meltova(call + "'" + path + "'");
        if (c.after.empty()) {
            EXPECT_EQ(run.status, 0) << c.file << "\n" << run.output;
            std::filesystem::remove(out() + "/calls.vcf");
            continue;
        }
        EXPECT_EQ(run.status, 1) << c.file << "\n" << run.output;
        EXPECT_NE(run.output.find("Failed to load combined model from \"" + path + "\""), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("Bytes after " + c.after + " of \"" + path + "\" " + c.reason + "\n"),
                  std::string::npos)
            << run.output;
        EXPECT_FALSE(std::filesystem::exists(out() + "/calls.vcf")) << c.file;
    }
}

TEST_F(DamagedInputs, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
    ASSERT_EQ(run_command("cp -r '" + dir() + "/.' '" + out() + "'").status, 0);
    const std::string before = read_file(out() + "/truth.bam");
    const std::string in = "cd $OUT && " + kProgram + " ";
    const std::string cases[] = {
        "call truth.bam -r ref.fa -o ./truth.bam",
        "call truth.bam -r ref.fa --bed ref.fa",
        "per-read truth.bam -r ref.fa --bed $OUT/truth.bam",
        "bam standard truth.bam -r ref.fa calls.bed.gz -o ../$(basename $OUT)/truth.bam",
        "bam standard truth.bam -r ref.fa calls.bed.gz -o calls.bed.gz",
    };
    for (const std::string& arguments : cases) {
        const auto run =
            run_command("OUT='" + out() + "' NO_COLOR=1 sh -c '" + in + arguments + "'", StandardError::Capture);
        EXPECT_EQ(run.status, 1) << arguments << "\n" << run.output;
        EXPECT_NE(run.output.find("Input and output are the same file"), std::string::npos) << run.output;
    }
    EXPECT_EQ(read_file(out() + "/truth.bam"), before);
    EXPECT_EQ(run_command("bgzip -t '" + out() + "/calls.bed.gz'").status, 0);
}

TEST_F(DamagedInputs, ThresholdsOutOfRangeAreCommandLineErrors) {
    const std::string cases[] = {
        "--m-vaf-min 2",
        "--m-vaf-min -1",
        "--m-vaf-min nan",
        "--cpg-novo-min-vaf nan",
        "--m-bq-ratio-min nan",
        "--m-bq-ratio-min -0.5",
        "--cpg-novo-min-baseq inf",
        "--m-read-position-min 0.9 --m-read-position-max 0.1",
    };
    for (const std::string& options : cases) {
        const auto run = meltova("call truth.bam -r ref.fa -o $OUT/calls.vcf " + options);
        EXPECT_EQ(run.status, 2) << options << "\n" << run.output;
        EXPECT_NE(run.output.find("--"), std::string::npos) << run.output;
        EXPECT_EQ(outputs(), std::vector<std::string>()) << options;
    }
}

TEST_F(DamagedInputs, ATerminatedCallLeavesNothingAndACompletedOneLeavesIndexedOutputs) {
    const std::string call = kProgram + " call truth.bam -r ref.fa --no-ml -@ 2 --segment-max-length 2000";
    // The VCF goes into a pipe that the shell holds open and never reads: it is larger than a pipe holds (checked
    // below), so the run cannot end before it is terminated, once its temporary BED appears.
    const test_support::TempDir held;
    const std::string pipe = held.file("calls.vcf").string();
    const auto terminated = run_command(
        "cd '" + dir() + "' && mkfifo '" + pipe + "' && exec 3<>'" + pipe + "' && (" + call + " -o '" + pipe +
            "' --bed '" + out() + "/x.bed.gz' 2>/dev/null & pid=$!; until ls -A '" + out() +
            "' | grep -q . || ! kill -0 $pid 2>/dev/null; do sleep 0.01; done; kill -TERM $pid; wait $pid; echo $?)",
        StandardError::Capture);
    EXPECT_TRUE(terminated.output.ends_with("143\n")) << terminated.output;
    EXPECT_EQ(outputs(), std::vector<std::string>());

    const auto completed =
        run_command("cd '" + dir() + "' && " + call + " -o '" + out() + "/x.vcf.gz' --bed '" + out() + "/x.bed.gz'",
                    StandardError::Capture);
    ASSERT_EQ(completed.status, 0) << completed.output;
    EXPECT_EQ(outputs(), (std::vector<std::string>{"x.bed.gz", "x.bed.gz.tbi", "x.vcf.gz", "x.vcf.gz.tbi"}));
    EXPECT_GT(std::stoul(run_command("bgzip -dc '" + out() + "/x.vcf.gz' | wc -c").output), 65536U);
    EXPECT_EQ(run_command("bcftools view -H -r chr2 '" + out() + "/x.vcf.gz' | head -1 | cut -f1").output, "chr2\n");
    EXPECT_EQ(run_command("tabix '" + out() + "/x.bed.gz' chr2 | head -1 | cut -f1").output, "chr2\n");
}

// Valid inputs at the edges of what SAM allows, through every command that reads alignments: a contig whose name
// holds ':' (named in htslib's `{name}` region form), reads that reach or lie past the contig's end, and an unplaced
// unmapped read whose CIGAR, position and mapping quality SAM says not to trust; and a file of a header alone. A
// region text that names no sequence and no valid range of one is a command-line error (status 2).
class EdgeInputs : public SuiteFiles<EdgeInputs> {
  protected:
    static void SetUpTestSuite() {
        data_ = new test_support::TempDir();
        const std::string bases = "ACGTTCGAACGGTACCGTAGCGATCGATCGGCTAACGTTAGCCGATACGCGTTACGACGT";
        const std::string header = "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:HLA-A*01:01:01:01\tLN:60\n";
        const auto read = [](const std::string& name, int flag, const std::string& contig, int pos,
                             const std::string& cigar, const std::string& seq) {
            return name + "\t" + std::to_string(flag) + "\t" + contig + "\t" + std::to_string(pos) + "\t60\t" + cigar +
                   "\t*\t0\t0\t" + seq + "\t" + std::string(seq.size(), 'I') + "\n";
        };
        const std::string contig = "HLA-A*01:01:01:01";
        test_support::write_file(data_->file("ref.fa"), ">" + contig + "\n" + bases + "\n");
        test_support::write_file(data_->file("edge.sam"),
                                 header + read("inside", 0, contig, 5, "20M", bases.substr(4, 20)) +
                                     read("over_end", 0, contig, 51, "20M", bases.substr(50, 10) + "ACGTACGTAC") +
                                     read("past_end", 0, contig, 70, "10M", "ACGTACGTAC") +
                                     read("unplaced", 4, "*", 0, "23M", bases.substr(0, 23)));
        test_support::write_file(data_->file("empty.sam"), header);
        // A contig whose name reads as a range of another one.
        test_support::write_file(data_->file("names.fa"), ">chr1\n" + bases + "\n>chr1:10-20\n" + bases + "\n");
        test_support::write_file(data_->file("names.sam"),
                                 "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1\tLN:60\n@SQ\tSN:chr1:10-20\tLN:60\n" +
                                     read("inside", 0, "chr1:10-20", 5, "20M", bases.substr(4, 20)));
        // A contig whose name is no valid range.
        test_support::write_file(data_->file("zero.fa"), ">chr1:0\n" + bases + "\n");
        test_support::write_file(data_->file("zero.sam"),
                                 "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1:0\tLN:60\n" +
                                     read("inside", 0, "chr1:0", 5, "20M", bases.substr(4, 20)));
        const auto made = run_command(
            "(cd '" + dir() +
                "' && samtools faidx ref.fa && samtools faidx names.fa && samtools faidx zero.fa"
                " && for f in edge empty names zero; do samtools view -b -o $f.bam $f.sam && samtools index $f.bam;"
                " done && export NO_COLOR=1 && " +
                kProgram + " call edge.bam -r ref.fa --no-ml -o /dev/null --bed calls.bed.gz && " + kProgram +
                " call names.bam -r names.fa --no-ml --unpaired -o names.vcf.gz && " + kProgram +
                " call zero.bam -r zero.fa --no-ml --unpaired -o zero.vcf.gz)",
            StandardError::Capture);
        ASSERT_EQ(made.status, 0) << made.output;
    }
};

TEST_F(EdgeInputs, EveryCommandReadsThemAndCountsTheReadsPastTheEndOnce) {
    const std::string warning = "2 reads reach past the end of their reference sequence";
    const std::string runs[] = {
        "call edge.bam -r ref.fa --no-ml -@ 3 -o $OUT/calls.vcf",
        "per-read edge.bam -r ref.fa -@ 3 --segment-max-length 20 --unpaired --bed $OUT/reads.bed",
        "bam standard edge.bam -r ref.fa calls.bed.gz -@ 3 --segment-max-length 20 -o $OUT/standard.bam",
        "bam legacy edge.bam -r ref.fa calls.bed.gz -@ 3 --segment-max-length 20 -o $OUT/legacy.bam",
    };
    for (const std::string& arguments : runs) {
        const auto run = meltova(arguments);
        EXPECT_EQ(run.status, 0) << arguments << "\n" << run.output;
        EXPECT_EQ(occurrences(run.output, warning), 1u) << arguments << "\n" << run.output;
    }
    // Every read is copied, the unplaced one as it was.
    for (const char* name : {"standard.bam", "legacy.bam"}) {
        const std::string names = run_command("samtools view '" + out() + "/" + name + "' | cut -f 1,2,3,6").output;
        EXPECT_EQ(names,
                  "inside\t0\tHLA-A*01:01:01:01\t20M\nover_end\t0\tHLA-A*01:01:01:01\t20M\n"
                  "past_end\t0\tHLA-A*01:01:01:01\t10M\nunplaced\t4\t*\t23M\n")
            << name;
    }
    EXPECT_NE(read_file(out() + "/reads.bed").find("over_end"), std::string::npos);
}

TEST_F(EdgeInputs, ARegionNamesAContigWithColonsBareOrInBraces) {
    const auto braced =
        meltova("call edge.bam -r ref.fa --no-ml --unpaired -l '{HLA-A*01:01:01:01}:1-60' -o $OUT/braced.vcf");
    EXPECT_EQ(braced.status, 0) << braced.output;
    const auto bare = meltova("call edge.bam -r ref.fa --no-ml --unpaired -l 'HLA-A*01:01:01:01' -o $OUT/bare.vcf");
    EXPECT_EQ(bare.status, 0) << bare.output;
    const auto records = [&](const std::string& name) {
        return run_command("grep -v '^##' '" + out() + "/" + name + "'").output;
    };
    EXPECT_NE(records("bare.vcf").find("\nHLA-A*01:01:01:01\t"), std::string::npos) << records("bare.vcf");
    EXPECT_EQ(records("bare.vcf"), records("braced.vcf"));
    const auto reads = meltova("per-read edge.bam -r ref.fa --unpaired -l 'HLA-A*01:01:01:01' --bed $OUT/reads.bed");
    EXPECT_EQ(reads.status, 0) << reads.output;
    EXPECT_NE(read_file(out() + "/reads.bed").find("inside"), std::string::npos);
}

TEST_F(EdgeInputs, ARegionThatNamesAContigAndARangeOfAnotherAsksForBraces) {
    const auto whole = meltova("call names.bam -r names.fa --no-ml -l '{chr1:10-20}' -o $OUT/whole.vcf");
    EXPECT_EQ(whole.status, 0) << whole.output;
    const auto range = meltova("call names.bam -r names.fa --no-ml -l '{chr1}:10-20' -o $OUT/range.vcf");
    EXPECT_EQ(range.status, 0) << range.output;
    const auto ambiguous = meltova("call names.bam -r names.fa --no-ml -l chr1:10-20 -o $OUT/either.vcf");
    EXPECT_EQ(ambiguous.status, 1) << ambiguous.output;
    for (const char* part :
         {"Region `chr1:10-20` is ambiguous: it is the name of a sequence, and `chr1` is a sequence too",
          "Write `{chr1:10-20}` for the sequence `chr1:10-20`, or `{chr1}:10-20` for a range of `chr1`"}) {
        EXPECT_NE(ambiguous.output.find(part), std::string::npos) << ambiguous.output;
    }
}

TEST_F(EdgeInputs, ARegionThatIsNoSequenceAndNoValidRangeIsACommandLineError) {
    // `mbias` reads no sequence names: the range grammar alone decides, before the script would run.
    const test_support::TempDir scripts;
    test_support::write_file(scripts.file("mbias.R"), "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
    std::filesystem::permissions(scripts.file("mbias.R"), std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    const std::string script_dir = " --r-script-dir '" + scripts.path().string() + "'";
    struct Command {
        std::string line;  // $R stands for the region text
        std::string option;
        std::string usage;
    };
    const std::vector<Command> commands = {
        {"call names.bam -r names.fa --no-ml -l $R -o $OUT/calls.vcf", "--region <REGION>",
         "meltova call [OPTIONS] --fasta-file <FASTA_FILE> <BAM_FILE>"},
        {"per-read names.bam -r names.fa -l $R --bed $OUT/reads.bed", "--region <REGION>",
         "meltova per-read [OPTIONS] --fasta-file <FASTA_FILE> <BAM_FILE>"},
        {"bam standard names.bam -r names.fa calls.bed.gz -l $R -o $OUT/names.bam", "--region <REGION>",
         "meltova bam standard [OPTIONS] --fasta-file <FASTA_FILE> <BAM_FILE> <CALLS_FILE>"},
        {"ml train names.bam -r names.fa names.vcf.gz -l $R -o $OUT/models", "--region <REGION>",
         "meltova ml train [OPTIONS] --fasta-file <FASTA_FILE> <BAM_FILE> <TRUTH>"},
        {"verify names.vcf.gz --truth names.vcf.gz -l $R", "--region <REGIONS>",
         "meltova verify [OPTIONS] <PREDICTIONS>"},
        {"mbias --bam names.bam --region $R" + script_dir, "--region <REGION>", "meltova mbias [OPTIONS]"},
    };
    const std::pair<std::string, std::string> refused[] = {
        {"chr1:0", "Invalid region string:\nchr1:0\n    ^\n"},
        {"chr1:200-100", "Start position cannot be greater than end position"},
        {"chr1:100-", "Invalid region string:\nchr1:100-\n        ^\n"},
        {"chr1:1,000", "Invalid region string:\nchr1:1,000\n      ^\n"},
    };
    for (const Command& command : commands) {
        for (const auto& [text, why] : refused) {
            std::string line = command.line;
            line.replace(line.find("$R"), 2, "'" + text + "'");
            const auto run = meltova(line);
            EXPECT_EQ(run.status, 2) << command.line << " " << text << "\n" << run.output;
            EXPECT_EQ(run.output, "error: invalid value '" + text + "' for '" + command.option + "': " + why +
                                      "\n\nUsage: " + command.usage + "\n\nFor more information, try '--help'.\n")
                << command.line;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(scripts.file("ran")));

    // A sequence of that name is that sequence; `mbias` takes it in braces.
    const auto called = meltova("call zero.bam -r zero.fa --no-ml --unpaired -l chr1:0 -o $OUT/zero.vcf");
    ASSERT_EQ(called.status, 0) << called.output;
    const std::string records = run_command("grep -v '^#' '" + out() + "/zero.vcf'").output;
    EXPECT_NE(records.find("chr1:0\t"), std::string::npos) << records;
    EXPECT_EQ(records, run_command("bcftools view -H '" + dir() + "/zero.vcf.gz'").output);
    const auto verified = meltova("verify zero.vcf.gz --truth zero.vcf.gz -l chr1:0");
    EXPECT_EQ(verified.status, 0) << verified.output;
    const auto reported = meltova("mbias --bam zero.bam --region '{chr1:0}'" + script_dir);
    EXPECT_EQ(reported.status, 0) << reported.output;
    EXPECT_TRUE(std::filesystem::exists(scripts.file("ran")));
}

TEST_F(EdgeInputs, AFileOfAHeaderAloneGivesValidEmptyOutputs) {
    const std::string runs[] = {
        "call empty.bam -r ref.fa --no-ml -o $OUT/calls.vcf.gz --bed $OUT/calls.bed.gz",
        "per-read empty.bam -r ref.fa --bed $OUT/reads.bed.gz",
        "bam standard empty.bam -r ref.fa calls.bed.gz -o $OUT/standard.bam",
        "bam legacy empty.bam -r ref.fa calls.bed.gz -o $OUT/legacy.bam",
    };
    for (const std::string& arguments : runs) {
        const auto run = meltova(arguments);
        EXPECT_EQ(run.status, 0) << arguments << "\n" << run.output;
    }
    for (const char* name : {"standard.bam", "legacy.bam"}) {
        const std::string path = out() + "/" + name;
        EXPECT_EQ(run_command("samtools quickcheck '" + path + "'").status, 0) << name;
        EXPECT_EQ(run_command("samtools view -c '" + path + "'").output, "0\n") << name;
    }
    EXPECT_EQ(run_command("bcftools view -H '" + out() + "/calls.vcf.gz' | wc -l").output, "0\n");
}

// A contig of 5 Gb, longer than the 32 bits of a BAM header's binary lengths: sparse FASTA files with bases only
// around the one read and hand-written indexes, and the read in a BAM, which holds positions below 2^31, with a CSI
// index (a BAI covers 2^29 bases).
class LongContig : public SuiteFiles<LongContig> {
  protected:
    static constexpr std::uint64_t kLength = 5000000000;
    static constexpr std::uint64_t kRead = 2147000000;  // 0-based start of the read
    static constexpr std::uint64_t kLine = 60;

    static void SetUpTestSuite() {
        data_ = new test_support::TempDir();
        write_reference("ref.fa", kLength);
        write_reference("longer.fa", kLength + 1);
        test_support::write_file(data_->file("big.sam"),
                                 "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:big\tLN:" + std::to_string(kLength) +
                                     "\nr1\t0\tbig\t" + std::to_string(kRead + 1) + "\t60\t50M\t*\t0\t0\t" +
                                     bases(kRead, 50) + "\t" + std::string(50, 'I') + "\n");
        const auto made = run_command("cd '" + dir() +
                                          "' && samtools view -b -o big.bam big.sam && samtools index -c big.bam"
                                          " && samtools faidx ref.fa big:" +
                                          std::to_string(kRead + 1) + "-" + std::to_string(kRead + 50),
                                      StandardError::Capture);
        ASSERT_EQ(made.status, 0) << made.output;
        ASSERT_NE(made.output.find(bases(kRead, 50)), std::string::npos) << made.output;
    }

    // The bases at [from, from + count): a repeat, so that any window holds every base.
    static std::string bases(std::uint64_t from, std::uint64_t count) {
        std::string out;
        for (std::uint64_t at = from; at < from + count; ++at) out.push_back("ACGTTGCAACGGTACCGTAG"[at % 20]);
        return out;
    }

    // `>big` of `length` bases in lines of 60, of which only [kRead - 3000, kRead + 3000) are written.
    static void write_reference(const std::string& name, std::uint64_t length) {
        const std::string head = ">big\n";
        const std::filesystem::path path = data_->file(name);
        test_support::write_file(path, head);
        std::filesystem::resize_file(path, head.size() + length + (length + kLine - 1) / kLine);
        std::string lines;
        for (std::uint64_t at = kRead - 3000; at < kRead + 3000; ++at) {
            lines += bases(at, 1);
            if (at % kLine == kLine - 1) lines.push_back('\n');
        }
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        const std::uint64_t first = kRead - 3000;
        file.seekp(static_cast<std::streamoff>(head.size() + first / kLine * (kLine + 1) + first % kLine));
        file.write(lines.data(), static_cast<std::streamsize>(lines.size()));
        file.close();
        test_support::write_file(path.string() + ".fai",
                                 "big\t" + std::to_string(length) + "\t" + std::to_string(head.size()) + "\t60\t61\n");
    }
};

TEST_F(LongContig, IsCalledWhereBothFilesGiveItsLengthAndKeepsItsLengthInTheOutputs) {
    const std::string region = " -l big:" + std::to_string(kRead - 999) + "-" + std::to_string(kRead + 1000);
    const auto called =
        meltova("call big.bam -r ref.fa --no-ml --unpaired" + region + " -o $OUT/calls.vcf --bed $OUT/calls.bed");
    ASSERT_EQ(called.status, 0) << called.output;
    EXPECT_NE(read_file(out() + "/calls.vcf").find("##contig=<ID=big,length=5000000000>"), std::string::npos);
    EXPECT_NE(read_file(out() + "/calls.bed").find("big\t2147000"), std::string::npos);
    // A tabix index covers 2^29 bases: the calls BED that `bam` reads holds no row here, as the read is unpaired.
    const auto indexed = meltova("call big.bam -r ref.fa --no-ml" + region + " -o /dev/null --bed $OUT/none.bed.gz");
    ASSERT_EQ(indexed.status, 0) << indexed.output;
    const auto rewritten = meltova("bam standard big.bam -r ref.fa" + region + " $OUT/none.bed.gz -o $OUT/big.bam");
    ASSERT_EQ(rewritten.status, 0) << rewritten.output;
    // The header text as written: htslib 1.16 reads the binary length of a BAM, cut to 2^32 - 1, over it.
    EXPECT_EQ(run_command("bgzip -dc '" + out() + "/big.bam' | grep -ac 'SN:big.LN:5000000000'").output, "1\n");
}

TEST_F(LongContig, WhereTheLengthsDifferIsRefusedWithBoth) {
    const auto called = meltova("call big.bam -r longer.fa --no-ml -l big:" + std::to_string(kRead + 1) + "-" +
                                std::to_string(kRead + 50) + " -o $OUT/calls.vcf");
    EXPECT_EQ(called.status, 1) << called.output;
    EXPECT_NE(called.output.find("sequence \"big\" is 5000000000 bases long in the alignment file \"big.bam\" but "
                                 "5000000001 in the FASTA file \"longer.fa\""),
              std::string::npos)
        << called.output;
}

}  // namespace
}  // namespace meltova
