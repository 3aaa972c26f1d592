// Damaged and mismatched inputs through `call`, `per-read`, `bam standard` and `convert` as users run them: every
// failure ends with status 1, a report that names its cause, and no file (not even a temporary one) in the output
// directory. Interrupted runs leave nothing behind either.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/command.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace meltova {
namespace {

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

class DamagedInputs : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        data_ = new test_support::TempDir();
        const std::string d = dir();
        test_support::write_file(data_->file("shorten_cigar.py"), kShortenCigar);
        const auto made = run_command(
            std::string(MELTOVA_SIM) + " --out '" + d +
                "' --genome-size 30000 --contigs 2 --seed 3 --threads 2 && cd '" + d + "' && " + kProgram +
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
                " && head -c $(($(stat -c %s calls.bcf) - 28)) calls.bcf > cut.bcf",
            StandardError::Capture);
        ASSERT_EQ(made.status, 0) << made.output;
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }

    static std::string dir() { return data_->path().string(); }
    std::string out() const { return out_.path().string(); }

    // The files of the output directory, temporary ones included.
    std::vector<std::string> outputs() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(out_.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs `meltova` in the data directory with `OUT` standing for the output directory.
    test_support::CommandResult meltova(const std::string& arguments) const {
        return run_command("cd '" + dir() + "' && OUT='" + out() + "' NO_COLOR=1 " + kProgram + " " + arguments,
                           StandardError::Capture);
    }

    static test_support::TempDir* data_;
    test_support::TempDir out_;
};

test_support::TempDir* DamagedInputs::data_ = nullptr;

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
        {call + "cut.bam -r ref.fa", {"Failed to process segment", cut, "htslib status"}},
        {per_read + "cut.bam -r ref.fa", {"Failed to process segment", cut}},
        {bam + "cut.bam -r ref.fa calls.bed.gz", {"Failed to process segment", cut}},
        {call + "corrupt.bam -r ref.fa", {"Failed to process segment", corrupt}},
        {per_read + "corrupt.bam -r ref.fa", {"Failed to process segment", corrupt}},
        {bam + "corrupt.bam -r ref.fa calls.bed.gz", {"Failed to process segment", corrupt}},
        {call + "bad_cigar.bam -r ref.fa",
         {"Failed to process segment", bad_cigar, "CIGAR and query sequence lengths"}},
        {per_read + "bad_cigar.bam -r ref.fa", {"Failed to process segment", bad_cigar, "htslib status -4"}},
        {bam + "bad_cigar.bam -r ref.fa calls.bed.gz", {"Failed to process segment", bad_cigar, "htslib status -4"}},
        {per_read + "truth.bam -r ref.fa --calls unindexed.bed.gz", {"Failed to read calls from BED file"}},
        {bam + "truth.bam -r ref.fa unindexed.bed.gz", {"Failed to read calls from BED file unindexed.bed.gz"}},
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

}  // namespace
}  // namespace meltova
