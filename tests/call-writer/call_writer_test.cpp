/*
 * Tests CallWriter end to end: builds a small genome of segments and records with chosen tags,
 * formats each segment's records with TestWorker and feeds the parts through
 * ordered_channel::run_segments to the writer. The written files are then read back with external
 * tools (bcftools, bgzip, tabix, lz4 with a Python msgpack reader, jq) and compared as lists of
 * "contig:1-based position" strings or as raw bytes. The cases cover genome order when segments
 * arrive out of order, identical output for any number of workers or threads, header metadata,
 * record selection, runs with no records, progress logging, and how write, segment and creation
 * failures end the run.
 */
#include "call/writer/call_writer.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call/writer/header_metadata.hpp"
#include "progress.hpp"
#include "records_fixture.hpp"
#include "sequence/region.hpp"
#include "support/command.hpp"
#include "support/device.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace meltova::call {
namespace {

using namespace meltova::vcf_records_testing;
using test_support::captured_log;
using test_support::lines_of;
using test_support::read_file;
using test_support::run_command;
using test_support::StandardError;
using test_support::TempDir;

// Default command line given to CallWriter::open; the metadata test passes its own to check how
// the line is rendered.
const std::vector<std::string> kArguments = {"meltova", "call", "-r", "ref.fa", "in.bam"};

// The records of one segment, in position order.
using SegmentRecords = std::vector<PileupMetrics>;

// chr1 (1000 bases) in four segments of 250, then chr2 (500 bases) in one.
std::vector<sequence::ChunkRegion> genome() {
    std::vector<sequence::ChunkRegion> out;
    // Segment starts 0, 250, 500 and 750 give chr1 four half-open ranges of 250 bases each.
    for (std::uint64_t start = 0; start < 1000; start += 250) out.push_back({{"chr1", start, start + 250}, 1000, 0, 0});
    out.push_back({{"chr2", 0, 500}, 500, 0, 0});
    return out;
}

// A record at 0-based `pos` of the segment with the given tags {set, covered, cpg, denovo_cpg, partner, variant}:
// a methylated CpG when `cpg` is set, a called T variant when `variant` is set, no reads when not `covered`.
PileupMetrics record(const sequence::ChunkRegion& segment, std::uint64_t pos, metrics::RecordTags tags) {
    std::vector<Alt> alts;
    // Only variant records get an alternative allele, a T called as a real variant.
    if (tags.variant) alts.push_back(alt(Base::T, AltCall::RealVariant{}, 0.9));
    // Covered records get 10 as the fixture's depth argument and uncovered ones 0.
    PileupMetrics out = position(std::move(alts), tags.covered ? 10 : 0);
    // The fixture's region and position are replaced so that the record belongs to the given
    // segment.
    out.pileup.region = segment;
    out.pileup.pos = pos;
    if (tags.cpg) {
        out.pos_metrics.extended.methylated = metrics::Methylated::OriginalCpG{Probability::new_panicky(0.75)};
        out.pos_metrics.extended.methylation_strand_info = {2, 6, 8, 0};
    } else {
        // A context and an InCpG of No keep the record from being taken for a CpG.
        out.pileup.context = {Base::A, Base::T, Base::C, Base::A, Base::A};
        out.pos_metrics.cpg = metrics::InCpG::No;
    }
    // The tags are stored on the record; the Selection test shows the writer's record filters
    // choosing rows by them.
    out.tags = tags;
    return out;
}

// Fields follow the order in the comment above record(): set, covered, cpg, denovo_cpg, partner,
// variant.
constexpr metrics::RecordTags kCoveredCpg{true, true, true, false, false, false};
constexpr metrics::RecordTags kCoveredVariant{true, true, false, false, false, true};
constexpr metrics::RecordTags kCoveredOnly{true, true, false, false, false, false};
constexpr metrics::RecordTags kUncoveredCpg{true, false, true, false, false, false};

// Two covered CpGs per segment, at its start + 10 and + 20.
std::vector<SegmentRecords> cpgs_per_segment(const std::vector<sequence::ChunkRegion>& segments) {
    std::vector<SegmentRecords> out;
    for (const sequence::ChunkRegion& segment : segments) {
        SegmentRecords records;
        for (const std::uint64_t offset : {10, 20}) {
            // Offsets are 0-based; for the segment chr1 250–500 this gives positions 260 and 270,
            // which the outputs show as chr1:261 and chr1:271.
            records.push_back(record(segment, segment.region.start + offset, kCoveredCpg));
        }
        out.push_back(std::move(records));
    }
    return out;
}

// "chr1:11" for each CpG of `cpgs_per_segment`, in genome order.
std::vector<std::string> cpg_positions(const std::vector<sequence::ChunkRegion>& segments) {
    std::vector<std::string> out;
    for (const sequence::ChunkRegion& segment : segments) {
        // The 1-based counterparts of the offsets 10 and 20 used by cpgs_per_segment.
        for (const std::uint64_t offset : {11, 21}) {
            out.push_back(std::string(segment.region.contig) + ":" + std::to_string(segment.region.start + offset));
        }
    }
    return out;
}

// Records per part the test workers send: segments of more records come in several parts.
constexpr std::size_t kTestPartRecords = 3;

// A worker of the test runs: formats a segment's records with its formatter and sends them in parts of
// `kTestPartRecords`, the last one marked (an empty segment is one empty last part). With more than one worker, the
// first segment waits until every other one was sent, so that the writer gets the segments out of order.
class TestWorker {
  public:
    TestWorker(std::vector<SegmentRecords>& records, std::atomic<std::size_t>& sent, bool hold_first,
               RecordFormatter& formatter)
        : records_(records), sent_(sent), hold_first_(hold_first), formatter_(formatter) {}

    // Sends one segment: the segment number selects its records, and each part is started, filled
    // and finished by this worker's formatter before it is sent.
    Status run(const sequence::ChunkRegion& segment, ordered_channel::PartOut<FormattedPart>& out) {
        const std::size_t number = out.segment();
        if (hold_first_ && number == 0) {
            // atomic wait blocks while sent_ still equals `seen`; the loop ends once every segment
            // but this one has been counted, e.g. 4 of 5.
            for (std::size_t seen = sent_.load(); seen + 1 < records_.size(); seen = sent_.load()) sent_.wait(seen);
        }
        SegmentRecords& records = records_[number];
        std::size_t at = 0;
        // A do-while so that a segment without records still sends one empty part with the last
        // mark: end is 0 and 0 == records.size().
        do {
            // With 7 records the parts hold records 0–2, 3–5 and 6, the last one marked.
            const std::size_t end = std::min(records.size(), at + kTestPartRecords);
            FormattedPart piece = out.take();
            formatter_.start(piece, segment.region.contig);
            for (std::size_t index = at; index < end; ++index) MELTOVA_TRY(formatter_.add(records[index], piece));
            MELTOVA_TRY(formatter_.finish(piece));
            // A failed send means the writer has stopped; its error is the run's.
            if (!out.send(std::move(piece), end - at, end == records.size())) break;
            at = end;
        } while (at < records.size());
        // Counted even after a failed send, so a held first segment is never left waiting on a
        // segment that stopped.
        ++sent_;
        // Wakes the worker held on the first segment so it rechecks the count.
        sent_.notify_all();
        return success();
    }

  private:
    std::vector<SegmentRecords>& records_;
    std::atomic<std::size_t>& sent_;
    bool hold_first_;
    RecordFormatter& formatter_;
};

// Opens the writer and runs the segments' records through the pipeline on `producers` workers.
Status run_writer(const CallParams& params, const std::vector<sequence::ChunkRegion>& segments,
                  std::vector<SegmentRecords> records, std::size_t producers = 1,
                  const std::vector<std::string>& arguments = kArguments) {
    auto writer = CallWriter::open(params, segments, arguments);
    if (!writer.ok()) return std::move(writer).error();
    // One formatter per worker, each made for the total worker count; worker `index` uses
    // formatters[index].
    std::vector<RecordFormatter> formatters;
    for (std::size_t index = 0; index < producers; ++index) {
        MELTOVA_TRY_ASSIGN(RecordFormatter formatter, writer->formatter(producers));
        formatters.push_back(std::move(formatter));
    }
    ordered_channel::PipelineShape shape;
    shape.workers = producers;
    // Room for every part: the first segment comes last.
    shape.waiting_bytes = std::numeric_limits<std::size_t>::max();
    // Context wrapped around errors returned by the writer's run.
    shape.writer_context = std::string(kWriterFailure);
    std::atomic<std::size_t> sent{0};
    // Arguments: the segments, the shape, the message for a failed segment, a factory for each
    // worker and the consumer that drives the writer; the writer is moved into its run, so it is
    // used once.
    return ordered_channel::run_segments<FormattedPart>(
        std::span<const sequence::ChunkRegion>(segments), shape,
        [](const sequence::ChunkRegion&) { return std::string("segment failed"); },
        [&](std::size_t index) -> Result<TestWorker> {
            // Only more than one worker holds the first segment, so a single worker never waits on
            // segments only it could send.
            return TestWorker(records, sent, producers > 1, formatters[index]);
        },
        [&](ordered_channel::PartStream<FormattedPart>& parts) { return std::move(*writer).run(parts); });
}

// Parameters with the input files set; either output path may be absent, and each present one
// makes the writer produce that output.
CallParams params_for(std::optional<std::string> vcf, std::optional<std::string> bed) {
    CallParams params;
    params.segments.bam_file = "in.bam";
    params.segments.fasta_file = "ref.fa";
    params.vcf.vcf = std::move(vcf);
    params.bed.bed = std::move(bed);
    return params;
}

std::vector<std::string> command_lines(const std::string& command) {
    const auto run = run_command(command);
    // A failed command gives one line naming it in place of the output, so the comparison fails
    // and shows the command.
    if (run.status != 0) return {"command failed: " + command};
    return lines_of(run.output);
}

// Reads msgpack entries from standard input; each is a one-key map from the entry kind to its
// content, and get() takes a field by key from a map or by index from an array, so either encoding
// reads. Header metadata is printed with a "##" prefix and each record as contig:pos+1.
const std::string kPythonRecords = R"(
import msgpack, sys
def get(o, i, k): return o[k] if isinstance(o, dict) else o[i]
for entry in msgpack.Unpacker(sys.stdin.buffer, raw=False):
    (kind, content), = entry.items()
    if kind == "VcfHeader":
        for line in get(content, 2, "metadata"): print("##" + line)
    elif kind == "Record":
        pileup = get(content, 0, "pileup")
        region = get(get(pileup, 0, "region"), 0, "region")
        print("{}:{}".format(get(region, 0, "contig"), get(pileup, 2, "pos") + 1))
)";

// The positions ("chr1:11") of a VCF, BCF or record stream output, checked by its own tools first.
std::vector<std::string> vcf_like_positions(const std::string& path) {
    if (path.ends_with(".mpk.lz4")) {
        // The lz4 frame is checked first, so a damaged file gives a clear marker instead of
        // partial positions.
        if (run_command("lz4 -t '" + path + "'", StandardError::Discard).status != 0) return {"lz4 -t failed"};
        std::vector<std::string> out;
        for (std::string& line :
             command_lines("lz4 -dc '" + path + "' | /usr/bin/python3 -c '" + kPythonRecords + "'")) {
            // Header lines printed by the script are dropped, leaving only record positions.
            if (!line.starts_with("##")) out.push_back(std::move(line));
        }
        return out;
    }
    // Only .gz files are checked with bgzip; plain VCF and BCF go straight to bcftools query,
    // whose %POS is already 1-based.
    if (path.ends_with(".gz") && run_command("bgzip -t '" + path + "'").status != 0) return {"bgzip -t failed"};
    return command_lines("bcftools query -f '%CHROM:%POS\\n' '" + path + "'");
}

// The positions of a calls BED, checked by bgzip and tabix when compressed.
std::vector<std::string> bed_positions(const std::string& path) {
    std::string text;
    if (path.ends_with(".gz")) {
        if (run_command("bgzip -t '" + path + "'").status != 0) return {"bgzip -t failed"};
        // A compressed BED must come with a tabix index; querying chr1 and chr2 through it also
        // proves the index works.
        if (!std::filesystem::exists(path + ".tbi")) return {"no tabix index"};
        text = run_command("tabix '" + path + "' chr1 chr2").output;
    } else {
        text = read_file(path);
    }
    std::vector<std::string> out;
    for (const std::string& line : lines_of(text)) {
        if (line.starts_with("#")) continue;
        const std::size_t tab = line.find('\t');
        const std::size_t start_end = line.find('\t', tab + 1);
        // BED starts are 0-based: the row "chr1\t10\t11" becomes "chr1:11", matching the VCF form.
        out.push_back(line.substr(0, tab) + ":" + std::to_string(std::stoull(line.substr(tab + 1, start_end)) + 1));
    }
    return out;
}

// The header lines of a VCF-like output that name this program's run.
std::vector<std::string> metadata_lines(const std::string& path) {
    // The record stream's header comes through the script's "##" lines, the other outputs through
    // bcftools view -h.
    const std::string command = path.ends_with(".mpk.lz4")
                                    ? "lz4 -dc '" + path + "' | /usr/bin/python3 -c '" + kPythonRecords + "'"
                                    : "bcftools view -h '" + path + "'";
    std::vector<std::string> out;
    for (std::string& line : command_lines(command)) {
        // Keeps only the program's own lines and the reference line, whatever else the tools add
        // to the header.
        if (line.starts_with("##meltova") || line.starts_with("##reference=")) out.push_back(std::move(line));
    }
    return out;
}

class Outputs : public testing::TestWithParam<std::string> {};

TEST_P(Outputs, WriteSegmentsArrivingOutOfOrderInGenomeOrder) {
    TempDir dir;
    const std::string name = GetParam();
    const bool is_bed = name.starts_with("calls.bed");
    const std::string path = dir.file(name).string();
    CallParams params = is_bed ? params_for(std::nullopt, path) : params_for(path, std::nullopt);
    const auto segments = genome();
    // Three workers over five segments, with the first segment held until the others are sent, so
    // the writer has to reorder.
    ASSERT_TRUE(run_writer(params, segments, cpgs_per_segment(segments), 3).ok());
    EXPECT_EQ(is_bed ? bed_positions(path) : vcf_like_positions(path), cpg_positions(segments));
}

// The generator turns dots into underscores, since test names may only hold letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(CallWriter, Outputs,
                         testing::Values("out.vcf", "out.vcf.gz", "out.bcf", "out.mpk.lz4", "calls.bed",
                                         "calls.bed.gz"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (c == '.') c = '_';
                             }
                             return name;
                         });

// One and four workers must produce byte-identical VCF and BED files; the first run's bytes are
// the reference.
TEST(CallWriter, WritesTheSameFilesForAnyNumberOfProducers) {
    const auto segments = genome();
    std::vector<std::string> first;
    for (const std::size_t producers : {1, 4}) {
        TempDir dir;
        const std::string vcf = dir.file("out.vcf").string();
        const std::string bed = dir.file("calls.bed").string();
        ASSERT_TRUE(run_writer(params_for(vcf, bed), segments, cpgs_per_segment(segments), producers).ok());
        const std::vector<std::string> files = {read_file(vcf), read_file(bed)};
        if (first.empty()) {
            first = files;
        } else {
            EXPECT_EQ(files, first);
        }
    }
}

// The workers, or for one worker the writer, compress the BGZF outputs' parts: for any number of workers the files
// hold the same records and blocks, and each index written with them is the one htslib builds by reading the file.
TEST(CallWriter, WritesTheSameRecordsBlocksAndIndexesForAnyNumberOfThreads) {
    const auto segments = genome();
    for (const std::string name : {"out.vcf.gz", "out.bcf"}) {
        const bool bcf = name == "out.bcf";
        std::vector<std::string> first;
        for (const std::size_t threads : {1, 4}) {
            TempDir dir;
            const std::string vcf = dir.file(name).string();
            const std::string bed = dir.file("calls.bed.gz").string();
            CallParams params = params_for(vcf, bed);
            // The thread count matches the worker count, so both the one-thread and the
            // four-thread ways of compressing are covered.
            params.total_threads = threads;
            ASSERT_TRUE(run_writer(params, segments, cpgs_per_segment(segments), threads).ok());
            // BCF output is indexed as .csi and VCF.gz as .tbi, the same kinds the copies get from
            // bcftools index and tabix.
            const std::string index = vcf + (bcf ? ".csi" : ".tbi");
            const std::string vcf_copy = dir.file("copy-" + name).string();
            const std::string bed_copy = dir.file("copy.bed.gz").string();
            // Copies of the outputs are indexed by the tools so that the writer's own indexes can
            // be compared byte for byte with theirs.
            ASSERT_EQ(run_command("cp " + vcf + " " + vcf_copy + " && cp " + bed + " " + bed_copy +
                                  (bcf ? " && bcftools index " : " && tabix -p vcf ") + vcf_copy + " && tabix -p bed " +
                                  bed_copy)
                          .status,
                      0);
            EXPECT_TRUE(read_file(index) == read_file(vcf_copy + (bcf ? ".csi" : ".tbi"))) << name;
            EXPECT_TRUE(read_file(bed + ".tbi") == read_file(bed_copy + ".tbi")) << name;
            // Records are compared as bcftools text, without its own version lines and without the
            // config line, together with the BED bytes and its index.
            const std::vector<std::string> files = {
                run_command("bcftools view --no-version " + vcf + " | grep -v '^##meltovaConfig='").output,
                read_file(bed), read_file(bed + ".tbi")};
            if (first.empty()) {
                first = files;
            } else {
                EXPECT_EQ(files, first) << name;
            }
        }
    }
}

TEST(CallWriter, WritesTheMetadataLinesIntoEveryVcfLikeHeader) {
    // The output name contains a space, which shows that the command line is joined with spaces
    // and not quoted.
    const std::vector<std::string> arguments = {"meltova", "call", "-r", "ref.fa", "in.bam", "-o", "my out.vcf"};
    for (const std::string name : {"out.vcf", "out.bcf", "out.mpk.lz4"}) {
        TempDir dir;
        const std::string path = dir.file(name).string();
        CallParams params = params_for(path, std::nullopt);
        // Set so that the end of the config line can be checked for cpgs_only true.
        params.record_filters.cpgs_only = true;
        const auto segments = genome();
        // Every segment arrives, without records: the writer completes only whole runs.
        const std::vector<SegmentRecords> empty(segments.size());
        ASSERT_TRUE(run_writer(params, segments, empty, 1, arguments).ok());
        const std::vector<std::string> lines = metadata_lines(path);
        // Four lines, in order: version, command, config and reference.
        ASSERT_EQ(lines.size(), 4u) << name;
        EXPECT_EQ(lines[0], "##meltovaVersion=2.1.1");
        EXPECT_EQ(lines[1], "##meltovaCommand=meltova call -r ref.fa in.bam -o my out.vcf");
        ASSERT_TRUE(lines[2].starts_with("##meltovaConfig={\"require_tags\":[],\"variant_calling\":{\"unpaired\":"));
        EXPECT_TRUE(
            lines[2].ends_with(",\"ml\":{\"no_ml\":false,\"ml\":0.5,\"gpu\":false},\"record_filters\":{\"vcf_all\":"
                               "false,\"cpgs_only\":true}}"))
            << lines[2];
        // The config JSON is written without spaces.
        EXPECT_EQ(lines[2].find(' '), std::string::npos) << lines[2];
        const std::string json = lines[2].substr(std::string("##meltovaConfig=").size());
        // jq's keys_unsorted lists the top-level keys in the order they were written, which pins
        // that order.
        EXPECT_EQ(run_command("printf '%s' '" + json + "' | jq -c 'keys_unsorted'").output,
                  "[\"require_tags\",\"variant_calling\",\"denovo_cpg\",\"methylation\",\"ml\",\"record_filters\"]\n");
        EXPECT_EQ(lines[3], "##reference=ref.fa");
    }
}

TEST(CallWriter, RendersArgumentsThatAreNotUtf8WithReplacementCharacters) {
    // The literal is split after \xff because "\xffb" would be read as one hex escape; 0xff is not
    // valid UTF-8, while \xc3\xa9 is.
    const std::vector<std::string> arguments = {"meltova", "call",
                                                "a\xff"
                                                "b.bam",
                                                "caf\xc3\xa9"};
    // The invalid byte becomes the three-byte encoding of U+FFFD and the valid é is kept.
    EXPECT_EQ(command_line_text(arguments),
              "meltova call a\xEF\xBF\xBD"
              "b.bam caf\xc3\xa9");
}

struct FilterCase {
    const char* name;
    bool vcf_all;
    bool cpgs_only;
    std::vector<std::string> vcf;  // positions written to the VCF
    std::vector<std::string> bed;  // and to the calls BED
};

class Selection : public testing::TestWithParam<FilterCase> {};

// One segment: a covered CpG at 11, a covered variant at 21, a covered position with nothing at 31 and a CpG
// without reads at 41.
TEST_P(Selection, WritesThePositionsTheRecordFiltersKeep) {
    TempDir dir;
    const std::string vcf = dir.file("out.vcf").string();
    const std::string bed = dir.file("calls.bed").string();
    CallParams params = params_for(vcf, bed);
    params.record_filters.vcf_all = GetParam().vcf_all;
    params.record_filters.cpgs_only = GetParam().cpgs_only;
    // One segment holding all of chr1.
    const std::vector<sequence::ChunkRegion> segments = {{{"chr1", 0, 1000}, 1000, 0, 0}};
    SegmentRecords records = {record(segments[0], 10, kCoveredCpg), record(segments[0], 20, kCoveredVariant),
                              record(segments[0], 30, kCoveredOnly), record(segments[0], 40, kUncoveredCpg)};
    ASSERT_TRUE(run_writer(params, segments, {std::move(records)}).ok());
    EXPECT_EQ(vcf_like_positions(vcf), GetParam().vcf);
    EXPECT_EQ(bed_positions(bed), GetParam().bed);
}

// By default the VCF holds the covered CpG and the variant and the BED only the CpG; cpgs_only
// drops the variant, vcf_all adds the covered position with nothing and the uncovered CpG, and the
// BED is chr1:11 in every case.
INSTANTIATE_TEST_SUITE_P(
    CallWriter, Selection,
    testing::Values(FilterCase{"Default", false, false, {"chr1:11", "chr1:21"}, {"chr1:11"}},
                    FilterCase{"CpgsOnly", false, true, {"chr1:11"}, {"chr1:11"}},
                    FilterCase{"All", true, false, {"chr1:11", "chr1:21", "chr1:31", "chr1:41"}, {"chr1:11"}},
                    FilterCase{"AllCpgsOnly", true, true, {"chr1:11"}, {"chr1:11"}}),
    [](const testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

TEST(CallWriter, WritesOnlyHeadersWhenNoSegmentHasRecordsAndLogsEachOutput) {
    TempDir dir;
    const std::string vcf = dir.file("out.vcf.gz").string();
    const std::string bed = dir.file("calls.bed.gz").string();
    const auto segments = genome();
    Status status = success();
    const std::string log = captured_log("meltova=info", [&] {
        // Every segment is empty, so only headers are written; two workers also exercise the held
        // first segment.
        status = run_writer(params_for(vcf, bed), segments, std::vector<SegmentRecords>(segments.size()), 2);
    });
    ASSERT_TRUE(status.ok()) << status.error().one_line();
    EXPECT_EQ(vcf_like_positions(vcf), std::vector<std::string>{});
    EXPECT_EQ(bed_positions(bed), std::vector<std::string>{});
    // Each output is logged at info level once written, even when it holds no records.
    EXPECT_NE(log.find("Wrote VCF output"), std::string::npos) << log;
    EXPECT_NE(log.find("Wrote BED output"), std::string::npos) << log;
}

// Sets CI for the scope and restores what it was.
class ScopedCi {
  public:
    explicit ScopedCi(const char* value) {
        // A CI value that is set but empty still counts as present and is saved.
        if (const char* old = std::getenv("CI")) old_ = old;
        if (value) {
            // The last argument 1 overwrites any existing value.
            setenv("CI", value, 1);
        } else {
            unsetenv("CI");
        }
    }
    ~ScopedCi() {
        // Restores the saved value, or removes CI if it was not set before.
        if (old_) {
            setenv("CI", old_->c_str(), 1);
        } else {
            unsetenv("CI");
        }
    }

  private:
    std::optional<std::string> old_;
};

TEST(CallWriter, ReportsProgressOnRequestUnlessCiIsSetEvenToNothing) {
    const auto segments = genome();
    const auto progress_log = [&] {
        TempDir dir;
        // Progress is requested again before each run, so the two runs differ only in CI.
        request_progress();
        return captured_log("meltova=info", [&] {
            ASSERT_TRUE(
                run_writer(params_for(dir.file("out.vcf").string(), std::nullopt), segments, cpgs_per_segment(segments))
                    .ok());
        });
    };
    {
        const ScopedCi ci("");
        // With CI set, even to an empty string, no progress lines mention segments.
        EXPECT_EQ(progress_log().find("segments"), std::string::npos);
    }
    {
        const ScopedCi ci(nullptr);
        // With CI unset, progress counts the five segments of genome(), starting with 1/5.
        EXPECT_NE(progress_log().find("1/5 segments"), std::string::npos);
    }
}

struct FailureCase {
    const char* name;
    const char* vcf;
    const char* bed;
    const char* outer;    // the report's outermost message
    const char* message;  // further down its chain
};

class FullDevice : public testing::TestWithParam<FailureCase> {};

TEST_P(FullDevice, FailsTheRunWhenTheOutputCannotBeWritten) {
    // Tests skip where this device is not available.
    const test_support::Device full(test_support::DeviceKind::Full);
    SKIP_WITHOUT_DEVICE(full);
    TempDir dir;
    std::optional<std::string> vcf;
    std::optional<std::string> bed;
    if (GetParam().vcf) {
        vcf = dir.file(GetParam().vcf).string();
        // The output path is a symlink to the device, so writing through it fails for lack of
        // space.
        std::filesystem::create_symlink(full.path(), *vcf);
    }
    if (GetParam().bed) {
        bed = dir.file(GetParam().bed).string();
        std::filesystem::create_symlink(full.path(), *bed);
    }
    const auto segments = genome();
    Status status = success();
    // Logging is off so that expected errors do not fill the test output.
    captured_log("off", [&] { status = run_writer(params_for(vcf, bed), segments, cpgs_per_segment(segments), 2); });
    ASSERT_FALSE(status.ok());
    const std::vector<std::string> chain = status.error().chain();
    // The outermost message must match exactly; the deeper one may appear anywhere in the one-line
    // report.
    EXPECT_EQ(chain.front(), GetParam().outer) << status.error().one_line();
    EXPECT_NE(status.error().one_line().find(GetParam().message), std::string::npos) << status.error().one_line();
}

INSTANTIATE_TEST_SUITE_P(
    CallWriter, FullDevice,
    // Plain VCF and the record stream write their header through at once; the others fail when closed.
    testing::Values(FailureCase{"Vcf", "out.vcf", nullptr, "VCF writer error", "No space left on device"},
                    FailureCase{"VcfGz", "out.vcf.gz", nullptr, "Error in writer thread", "Failed to close VCF writer"},
                    FailureCase{"Bcf", "out.bcf", nullptr, "Error in writer thread", "Failed to close VCF writer"},
                    FailureCase{"RecordStream", "out.mpk.lz4", nullptr, "VCF writer error", "No space left on device"},
                    FailureCase{"Bed", nullptr, "calls.bed", "Error in writer thread", "Failed to close BED writer"},
                    FailureCase{"BedGz", nullptr, "calls.bed.gz", "Error in writer thread",
                                "Failed to close BED writer"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// With a single worker and a plain BED, the failure has to come from writing a record, not from
// closing the file.
TEST(CallWriter, StopsTheRunAtTheFirstFailedWrite) {
    const test_support::Device full(test_support::DeviceKind::Full);
    SKIP_WITHOUT_DEVICE(full);
    TempDir dir;
    const std::string bed = dir.file("calls.bed").string();
    std::filesystem::create_symlink(full.path(), bed);
    const auto segments = genome();
    // About a megabyte of rows: far more than the output buffers, so a write fails before the end.
    std::vector<SegmentRecords> records(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        for (std::uint64_t n = 0; n < 4000; ++n) {
            // Positions repeat every 250 records; 4000 rows in each of five segments make 20000
            // rows.
            records[i].push_back(record(segments[i], segments[i].region.start + n % 250, kCoveredCpg));
        }
    }
    Status status = success();
    captured_log("off", [&] { status = run_writer(params_for(std::nullopt, bed), segments, std::move(records), 1); });
    ASSERT_FALSE(status.ok());
    const std::vector<std::string> chain = status.error().chain();
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[0], "Error in writer thread");
    // The second entry names the failed record write, which shows the run ended there and not at
    // the close.
    EXPECT_EQ(chain[1], "Failed to write record to BED") << status.error().one_line();
}

// A worker whose segment fails sends the failure mark in place of the segment's rest: the writer stops there and
// leaves no output, no later segment is started, and the run ends with the segment's failure.
TEST(CallWriter, StopsAtTheMarkOfAFailedSegmentAndLeavesNoOutput) {
    TempDir dir;
    const std::string vcf = dir.file("out.vcf.gz").string();
    const std::string bed = dir.file("calls.bed.gz").string();
    const auto segments = genome();
    auto opened = CallWriter::open(params_for(vcf, bed), segments, kArguments);
    ASSERT_TRUE(opened.ok());
    std::optional<CallWriter> writer(std::move(opened).value());
    ordered_channel::PipelineShape shape;
    // Little room for waiting bytes, so workers cannot run far ahead of the writer.
    shape.waiting_bytes = 4;
    shape.failure_context = "Failed to process regions in parallel";
    std::atomic<std::size_t> started{0};
    struct FailingWorker {
        std::atomic<std::size_t>& started;
        Status run(const sequence::ChunkRegion&, ordered_channel::PartOut<FormattedPart>& out) {
            ++started;
            // Each segment sends one empty part counting 2 records; segment 1's part is not marked
            // last, so its failure takes the place of its rest. A refused send ends the worker
            // without an error of its own.
            if (!out.send(FormattedPart{}, 2, out.segment() != 1)) return success();
            if (out.segment() == 1) return Report("the stages failed");
            return success();
        }
    };
    Status status = success();
    captured_log("off", [&] {
        status = ordered_channel::run_segments<FormattedPart>(
            std::span<const sequence::ChunkRegion>(segments), shape,
            [](const sequence::ChunkRegion& segment) {
                // Segments are named 1-based and inclusive: chr1 250–500 shows as chr1:251-500.
                return "Failed to process segment " + sequence::to_string(segment.region);
            },
            [&](std::size_t) -> Result<FailingWorker> { return FailingWorker{started}; },
            [&](ordered_channel::PartStream<FormattedPart>& parts) { return std::move(*writer).run(parts); });
    });
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().chain(),
              (std::vector<std::string>{"Failed to process regions in parallel",
                                        "Failed to process segment chr1:251-500", "the stages failed"}));
    // Only segments 0 and 1 were started; none after the failed one.
    EXPECT_EQ(started.load(), 2u);
    // Destroying the writer after a failed run must leave neither output file behind.
    writer.reset();
    EXPECT_FALSE(std::filesystem::exists(vcf));
    EXPECT_FALSE(std::filesystem::exists(bed));
}

TEST(CallWriter, ReportsAnOutputThatCannotBeCreatedBeforeAnyThreadStarts) {
    TempDir dir;
    // Each output path is placed in a directory that does not exist, so opening it fails.
    for (const auto& [vcf, bed, message] :
         {std::tuple{std::optional<std::string>(dir.file("missing/out.vcf").string()), std::optional<std::string>(),
                     "Failed to create VCF writer"},
          std::tuple{std::optional<std::string>(), std::optional<std::string>(dir.file("missing/calls.bed").string()),
                     "Failed to create BED writer"}}) {
        std::optional<Result<CallWriter>> writer;
        captured_log("off", [&] { writer.emplace(CallWriter::open(params_for(vcf, bed), genome(), kArguments)); });
        ASSERT_FALSE(writer->ok());
        const std::vector<std::string> chain = writer->error().chain();
        ASSERT_GE(chain.size(), 3u);
        // Both the VCF case and the BED case share the outer message; the second entry names which
        // output failed, and a third entry holds a further cause that differs from it.
        EXPECT_EQ(chain[0], "VCF writer error");
        EXPECT_EQ(chain[1], message);
        EXPECT_NE(chain[2], message) << writer->error().one_line();
    }
}

}  // namespace
}  // namespace meltova::call

// htslib 1.16 frees nothing when closing a BGZF output fails at its final flush (the VcfGz and Bcf cases of
// FullDevice); its frames carry no symbols, so the suppression names the library.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhts.so"; }
