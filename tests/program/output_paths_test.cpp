// Every output option of every command, pointed at a FIFO, a device node, a link to a file in another folder and a
// link to nothing yet: the node stays a node, the FIFO a FIFO and the link a link, the data goes through or to the
// file the link names, and no temporary file is left anywhere. Then the rest of the output contract: outputs that are
// inputs or would remove an input's index, checks that fail a run before anything is renamed (also in a shared
// folder), temporaries removed on terminating signals, signals held back during a commit, and long names.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "support/command.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "tests/program/sample_with_calls.hpp"

namespace meltova {
namespace {

using test_support::read_file;
using test_support::TempDir;

// The program under test, as the build names it: every command line in this file starts with it,
// followed by the arguments of one case.
const std::string kProgram = MELTOVA_BINARY;
// Text the run prints once for each output that would take an index but is a FIFO or a device
// node, where no index can stand beside it.
constexpr std::string_view kNoIndexWarning = "no index is written beside it";

// Counts the places where `part` starts in `text`, overlapping ones included, because each search
// resumes one byte past the last match: "aaa" holds "aa" twice. An empty `part` matches at every
// offset, so it counts text.size() + 1.
std::size_t count(const std::string& text, std::string_view part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// A file's name with a hash of its content, which shows what changed without the bytes.
std::string fingerprint(const std::filesystem::path& path) {
    // Prefixing the name makes a renamed file show up as a change too. The hash is compared only
    // within one test process, before and after a run, so equal contents give equal fingerprints.
    return path.filename().string() + "=" + std::to_string(std::hash<std::string>{}(read_file(path)));
}

// A small simulated sample with its calls in every format, and three single forests for `ml pack`.
class OutputPaths : public SampleWithCalls {};

// One output option: the arguments with "{}" for the output path, a file name of the right format, and the index
// written beside a regular file.
struct OutputOption {
    // The template formatted with fmt, with the output path put where "{}" stands.
    std::string arguments;
    // A bare file name, placed inside a temporary folder with work.file(); its extension picks the
    // format the command writes.
    std::string name;
    // The suffix appended to the whole output path, for example ".tbi" for "calls.vcf.gz"; it is
    // empty for every option that writes no index beside a regular file.
    std::string index;
};

// Every output option of every command that writes files.
std::vector<OutputOption> output_options(const std::string& scratch) {
    // The prefix shared by the four `call` options. With `--bed`, the VCF goes to a fixed file in
    // `scratch`, so that only the BED takes the path under test.
    const std::string call = "call truth.bam -r ref.fa --no-ml -@ 2 ";
    // `convert` to "converted.bed" is not compressed and lists no index, unlike `convert` to a
    // ".bed.gz" name in the other test file.
    return {
        {call + "-o {}", "calls.vcf.gz", ".tbi"},
        {call + "-o {}", "calls.bcf", ".csi"},
        {call + "-o {}", "calls.mpk.lz4", ""},
        {call + "-o " + scratch + "/calls.vcf --bed {}", "calls.bed.gz", ".tbi"},
        {"per-read truth.bam -r ref.fa -@ 2 --calls calls.bed.gz --bed {}", "reads.bed.gz", ".tbi"},
        {"bam standard truth.bam -r ref.fa calls.bed.gz -@ 2 -o {}", "tagged.bam", ""},
        {"bam legacy truth.bam -r ref.fa calls.bed.gz -@ 2 -o {}", "legacy.bam", ""},
        {"convert -i calls.mpk.lz4 -o {}", "converted.bcf", ""},
        {"convert -i calls.vcf.gz -o {}", "converted.bed", ""},
        {"view calls.mpk.lz4 -o {}", "records.jsonl", ""},
        {"ml train -r ref.fa truth.bam truth.vcf.gz --n-trees 2 -@ 2 -o {}", "trained.mpk.lz4", ""},
        {"ml pack cpg.mpk.lz4 denovo.mpk.lz4 others.mpk.lz4 -o {}", "packed.mpk.lz4", ""},
        {"verify calls.vcf.gz --truth truth.vcf.gz --output-json {}", "report.json", ""},
        {"verify calls.vcf.gz --truth truth.vcf.gz --output-html {}", "report.html", ""},
        {"internal cli-docs {}", "cli.md", ""},
        {"internal vcf-docs {}", "vcf.md", ""},
    };
}

// The kind of thing that already stands at the output path before the run starts.
enum class Kind { Fifo, Device, LinkToFile, DanglingLink };

// Runs AreWrittenThroughAndKeptAsTheyWere once for each Kind, with the sample data of OutputPaths.
class OutputKinds : public OutputPaths, public ::testing::WithParamInterface<Kind> {};

TEST_P(OutputKinds, AreWrittenThroughAndKeptAsTheyWere) {
    const Kind kind = GetParam();
    // mknod for a character device fails without privilege. The other three kinds need no
    // privilege and run for any user.
    if (kind == Kind::Device && ::geteuid() != 0) GTEST_SKIP() << "making a device node with mknod needs root";
    const TempDir scratch;
    // Each option gets fresh `work` and `other` folders, so a temporary or index left by one
    // option cannot be blamed on the next.
    for (const OutputOption& option : output_options(scratch.path().string())) {
        const TempDir work;
        const TempDir other;
        // `path` is the name the run is given; `target` is the file in the other folder that the
        // two link kinds lead to.
        const std::filesystem::path path = work.file(option.name);
        const std::filesystem::path target = other.file(option.name);
        const std::string command = kProgram + " " + fmt::format(fmt::runtime(option.arguments), path.string());
        const std::string label = option.arguments + " " + option.name;
        // The script is the bare command for every kind but the FIFO, which wraps it with a
        // background reader.
        std::string script = command;
        std::filesystem::path link_target;
        // Stays zero unless the kind is Device; it is compared with the node's st_rdev after the
        // run.
        dev_t device = 0;
        switch (kind) {
            case Kind::Fifo:
                // The FIFO must exist before the run, so that the run finds a FIFO at its output
                // path and does not create a file there.
                ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
                // A reader that gives up after a while, so that a run that never opens the FIFO cannot hang the test.
                script =
                    fmt::format("timeout 120 cat '{}' > '{}' & reader=$!; {}; status=$?; wait $reader; exit $status",
                                path.string(), other.file("captured").string(), command);
                break;
            case Kind::Device:
                // The same major and minor numbers are kept in `device`, so the check after the
                // run shows that the node is still this node and was not replaced by a new one.
                ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "a private null device";
                device = makedev(1, 3);
                break;
            case Kind::LinkToFile:
                // The target starts as "old", so that after the run any other non-empty content
                // shows the data went through the link.
                test_support::write_file(target, "old");
                // A relative target, resolved from the folder that holds `work`. After the run,
                // read_symlink must still return exactly this text.
                link_target = std::filesystem::path("..") / other.path().filename() / option.name;
                std::filesystem::create_symlink(link_target, path);
                break;
            case Kind::DanglingLink:
                // An absolute target to a file that does not exist yet: the run has to create it
                // through the link.
                link_target = target;
                std::filesystem::create_symlink(link_target, path);
                break;
        }

        const auto result = run(script);
        EXPECT_EQ(result.status, 0) << label << "\n" << result.output;
        // Both folders are checked, since staged files could be left beside the name given or
        // beside the file a link leads to.
        EXPECT_EQ(leftovers(work.path()), std::vector<std::string>()) << label;
        EXPECT_EQ(leftovers(other.path()), std::vector<std::string>()) << label;
        struct stat info {};
        // lstat looks at the path itself and does not follow it, so a link replaced by a regular
        // file would show up here.
        ASSERT_EQ(::lstat(path.c_str(), &info), 0) << label;
        switch (kind) {
            case Kind::Fifo:
            case Kind::Device: {
                // The special file keeps its type: a FIFO stays S_ISFIFO and a device stays
                // S_ISCHR.
                EXPECT_TRUE(kind == Kind::Fifo ? S_ISFIFO(info.st_mode) : S_ISCHR(info.st_mode)) << label;
                if (kind == Kind::Device) {
                    // Same device numbers: the node was written through and not recreated.
                    EXPECT_EQ(info.st_rdev, device) << label;
                }
                if (kind == Kind::Fifo) {
                    // The background cat copied what the run wrote into the FIFO, so the data did
                    // go through it.
                    EXPECT_FALSE(read_file(other.file("captured")).empty()) << label;
                }
                // An indexed option warns exactly once, for example "calls.vcf.gz" with ".tbi",
                // and an unindexed one never does, for example "calls.mpk.lz4".
                const std::size_t warnings = option.index.empty() ? 0 : 1;
                EXPECT_EQ(count(result.output, kNoIndexWarning), warnings) << label << "\n" << result.output;
                if (!option.index.empty()) {
                    // No index file is made beside a special file.
                    EXPECT_FALSE(std::filesystem::exists(path.string() + option.index));
                }
                break;
            }
            case Kind::LinkToFile:
            case Kind::DanglingLink: {
                EXPECT_TRUE(S_ISLNK(info.st_mode)) << label;
                // The link keeps its original text, for example "../<other>/calls.vcf.gz", so the
                // run did not replace the link with a file or a new link.
                EXPECT_EQ(std::filesystem::read_symlink(path), link_target) << label;
                // symlink_status does not follow the target any further: the target itself must
                // now be a regular file.
                EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target))) << label;
                const std::string data = read_file(target);
                // For LinkToFile, "old" would mean nothing was written; for DanglingLink, an empty
                // file would.
                EXPECT_FALSE(data.empty() || data == "old") << label;
                if (!option.index.empty()) {
                    // The index stands beside the file the link leads to and not beside the link's
                    // own name. symlink_status also catches a dangling link left at the index
                    // name.
                    EXPECT_TRUE(std::filesystem::is_regular_file(target.string() + option.index)) << label;
                    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path.string() + option.index)))
                        << label;
                }
                break;
            }
        }
    }
}

// The lambda gives each instance a readable name, such as
// Outputs/OutputKinds.AreWrittenThroughAndKeptAsTheyWere/Fifo.
INSTANTIATE_TEST_SUITE_P(Outputs, OutputKinds,
                         ::testing::Values(Kind::Fifo, Kind::Device, Kind::LinkToFile, Kind::DanglingLink),
                         [](const ::testing::TestParamInfo<Kind>& info) -> std::string {
                             switch (info.param) {
                                 case Kind::Fifo:
                                     return "Fifo";
                                 case Kind::Device:
                                     return "DeviceNode";
                                 case Kind::LinkToFile:
                                     return "LinkToAFileInAnotherFolder";
                                 case Kind::DanglingLink:
                                     return "DanglingLink";
                             }
                             // Reached only by a value outside the four enumerators; it keeps
                             // every path of the lambda returning.
                             return "";
                         });

TEST_F(OutputPaths, AnOutputThatIsAnInputOrItsIndexIsRefusedBeforeAnythingIsOpened) {
    const TempDir work;
    // The cases run inside `work` through run_script, so they need their own copies of every input
    // and index they name.
    ASSERT_EQ(run("cp truth.bam truth.bam.bai ref.fa ref.fa.fai calls.mpk.lz4 calls.vcf.gz calls.vcf.gz.tbi "
                  "calls.bed.gz calls.bed.gz.tbi truth.vcf.gz truth.vcf.gz.csi cpg.mpk.lz4 denovo.mpk.lz4 "
                  "others.mpk.lz4 '" +
                  work.path().string() + "'")
                  .status,
              0);
    // Indexes under the stem's name, where the tools find them too.
    ASSERT_EQ(run_script(work.path(),
                         "bcftools index -c -o truth.vcf.csi truth.vcf.gz && samtools index -c -o truth.csi truth.bam "
                         "&& tabix -C -p bed calls.bed.gz && mv calls.bed.gz.csi calls.bed.csi")
                  .status,
              0);
    // Indexes that the tools find under the stem of an input, for example "truth.csi" for
    // "truth.bam", which are not the usual "<input>.csi" names.
    const std::string stem_indexes[] = {"truth.vcf.csi", "truth.csi", "calls.bed.csi"};
    // Each output names an input, an index of one, or a stem index, sometimes spelt differently
    // (for example "./truth.bam.bai"), sometimes as a second output such as `--bed`.
    const std::string cases[] = {
        "call truth.bam -r ref.fa --no-ml -o truth.bam.bai",
        "call truth.bam -r ref.fa --no-ml -o calls.vcf.gz --bed ref.fa.fai",
        "per-read truth.bam -r ref.fa --calls calls.bed.gz --bed calls.bed.gz.tbi",
        "bam standard truth.bam -r ref.fa calls.bed.gz -o ./truth.bam.bai",
        "convert -i calls.vcf.gz -F bcf -o calls.vcf.gz.tbi",
        "view calls.mpk.lz4 -o calls.mpk.lz4",
        "ml train -r ref.fa truth.bam truth.vcf.gz --n-trees 2 -o truth.vcf.gz.csi",
        "ml pack cpg.mpk.lz4 denovo.mpk.lz4 others.mpk.lz4 -o denovo.mpk.lz4",
        "verify calls.vcf.gz --truth truth.vcf.gz --output-html calls.vcf.gz.tbi",
        "verify calls.vcf.gz --truth truth.vcf.gz --output-json truth.vcf.csi",
        "bam standard truth.bam -r ref.fa calls.bed.gz -o truth.csi",
        "per-read truth.bam -r ref.fa --calls calls.bed.gz --bed calls.bed.csi",
    };
    // The inputs and indexes the cases would overwrite.
    const auto protected_contents = [&work] {
        // Concatenates the files that the cases name as outputs, so one comparison before and
        // after covers all of them.
        std::string contents;
        for (const char* name : {"calls.vcf.gz.tbi", "truth.bam.bai", "calls.mpk.lz4", "truth.vcf.gz.csi",
                                 "denovo.mpk.lz4", "ref.fa.fai", "calls.bed.gz.tbi"}) {
            contents += read_file(work.file(name));
        }
        return contents;
    };
    const std::string before = protected_contents();
    std::vector<std::string> stem_contents;
    // The stem indexes are saved separately and compared file by file after every case has run.
    for (const std::string& name : stem_indexes) stem_contents.push_back(read_file(work.file(name)));
    for (const std::string& arguments : cases) {
        const auto result = run_script(work.path(), kProgram + " " + arguments);
        EXPECT_EQ(result.status, 1) << arguments << "\n" << result.output;
        // Every case must fail with status 1 and with this message, whatever the command and
        // whichever option names the input.
        EXPECT_TRUE(contains(result.output, "Input and output are the same file")) << result.output;
    }
    // After all the cases, every named input and index still has its original bytes.
    EXPECT_EQ(protected_contents(), before);
    for (std::size_t at = 0; at < stem_contents.size(); ++at) {
        EXPECT_TRUE(read_file(work.file(stem_indexes[at])) == stem_contents[at]) << stem_indexes[at];
    }
    EXPECT_EQ(leftovers(work.path()), std::vector<std::string>());
}

TEST_F(OutputPaths, APerReadRunWithNoReadKeepsTheOldOutputAndIndex) {
    const TempDir work;
    const std::filesystem::path output = work.file("reads.bed.gz");
    test_support::write_file(output, "old");
    test_support::write_file(output.string() + ".tbi", "old index");
    // With these arguments the run writes no read and fails; the old output and its old index must
    // survive byte for byte.
    const auto result = run(kProgram + " per-read truth.bam -r ref.fa -w 10 --bed '" + output.string() + "'");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_TRUE(contains(result.output, "No read was written")) << result.output;
    EXPECT_EQ(read_file(output), "old");
    EXPECT_EQ(read_file(output.string() + ".tbi"), "old index");
    EXPECT_EQ(leftovers(work.path()), std::vector<std::string>());
}

TEST_F(OutputPaths, ABrokenPipeRemovesTheTemporariesOfTheOtherOutputs) {
    const TempDir work;
    // The VCF goes to standard output, and head closes the pipe after 100 bytes, so the program's
    // next write raises SIGPIPE. The status is echoed to standard error so that it reaches
    // result.output rather than going down the pipe.
    const auto result =
        run("{ " + kProgram + " call truth.bam -r ref.fa --no-ml --all -o - --bed '" +
            work.file("calls.bed.gz").string() + "'; echo \"status=$?\" >&2; } | head -c 100 > /dev/null");
    // A shell reports death by a signal as 128 plus its number; for SIGPIPE, 13 on Linux, that is
    // 141.
    EXPECT_TRUE(contains(result.output, fmt::format("status={}", 128 + SIGPIPE))) << result.output;
    // The BED was never renamed into place, and its staged temporary is gone too.
    EXPECT_FALSE(std::filesystem::exists(work.file("calls.bed.gz")));
    EXPECT_EQ(leftovers(work.path()), std::vector<std::string>());
}

TEST_F(OutputPaths, HangupAndQuitRemoveTheTemporaries) {
    // Each signal gets a fresh folder and FIFO, because a run that was killed leaves the FIFO
    // unread.
    for (const int signal_number : {SIGHUP, SIGQUIT, SIGINT, SIGTERM}) {
        const TempDir work;
        // The BED output is a FIFO nobody reads: the run waits there with its VCF staged. A background job of a
        // script starts with SIGINT and SIGQUIT ignored: this one starts with every default.
        ASSERT_EQ(::mkfifo(work.file("calls.bed").c_str(), 0644), 0);
        // `ulimit -c 0` keeps SIGQUIT from dumping a core. The loop polls for up to 600 × 0.05 s =
        // 30 s until a hidden ".meltova-" entry appears, which is the staged VCF. `ls -A` then
        // prints the folder into the output before the kill, and `wait` returns the run's status.
        const std::string script = fmt::format(
            "ulimit -c 0; env --default-signal {} call truth.bam -r ref.fa --no-ml -o '{}' --bed '{}' & run=$!; "
            "for i in $(seq 600); do ls -A '{}' | grep -q '^\\.meltova-' && break; sleep 0.05; done; "
            "ls -A '{}'; kill -{} $run; wait $run",
            kProgram, work.file("calls.vcf.gz").string(), work.file("calls.bed").string(), work.path().string(),
            work.path().string(), signal_number);
        const auto result = run(script);
        // For example SIGTERM, 15, must give 143: the run ended by the signal's default action
        // after cleaning up.
        EXPECT_EQ(result.status, 128 + signal_number) << result.output;
        // This proves the signal came while a temporary existed, and not before anything was
        // staged.
        EXPECT_TRUE(contains(result.output, ".meltova-")) << "the run staged no VCF before the signal\n"
                                                          << result.output;
        EXPECT_EQ(leftovers(work.path()), std::vector<std::string>()) << signal_number;
        // Killed before its commit, the run must not leave a VCF at the final name.
        EXPECT_FALSE(std::filesystem::exists(work.file("calls.vcf.gz"))) << signal_number;
    }
}

// An output of a kind that tools index, with the commands that make an earlier version of it (a few records of chr1,
// indexed every way the tools find an index), that index an output the run writes without an index, and that count
// the records of chr2 by a region query and by reading the whole file.
struct IndexedOutput {
    std::string arguments;  // "{}" for the output path
    std::string name;
    // The shell commands that make the earlier version. fill() replaces {p} and {s} with the
    // quoted path and quoted stem.
    std::string earlier;  // "{p}" for the path, "{s}" for the path without its extension
    std::string index;    // none when the run writes the index
    // Counts chr2 records through an index; by_scan counts them by reading every record, and the
    // two must agree when the index matches the file.
    std::string by_region;
    std::string by_scan;
};

std::vector<IndexedOutput> indexed_outputs() {
    const std::string call = "call truth.bam -r ref.fa --no-ml -@ 2 ";
    // fmt fills the single "{}" with the output-type letter ("z" gives -Oz, "b" gives -Ob) and
    // turns "{{p}}" into "{p}" for fill(). It writes chr1:1-3000 only, with CSI indexes beside the
    // name and beside the stem, and a .gzi from `bgzip -r`.
    const std::string vcf_earlier =
        "bcftools view -r chr1:1-3000 -O{} -o {{p}} calls.vcf.gz && bcftools index -c {{p}} && "
        "bcftools index -c -o {{s}}.csi {{p}} && bgzip -r {{p}}";
    const std::string vcf_region = "bcftools view -H -r chr2 {p} | wc -l";
    const std::string vcf_scan = "bcftools view -H {p} | awk '$1 == \"chr2\"' | wc -l";
    // A few rows of the calls BED.
    const std::string bed_earlier =
        "bgzip -dc calls.bed.gz | head -n 30 | bgzip > {p} && tabix -p bed {p} && tabix -C -p bed {p} && "
        "cp {p}.csi {s}.csi && cp {p}.tbi {s}.tbi && bgzip -r {p}";
    const std::string bed_region = "tabix {p} chr2 | wc -l";
    const std::string bed_scan = "bgzip -dc {p} | awk '$1 == \"chr2\"' | wc -l";
    const std::string bam_earlier =
        "samtools view -b -o {p} truth.bam chr1:1-3000 && samtools index {p} && samtools index -c {p} && "
        "samtools index -o {s}.bai {p} && samtools index -c -o {s}.csi {p} && bgzip -r {p}";
    const std::string bam_region = "samtools view -c {p} chr2";
    const std::string bam_scan = "samtools view {p} | awk '$3 == \"chr2\"' | wc -l";
    // A ".vcf.gz" also gets TBI indexes under both names; a BCF keeps only the CSI and .gzi names,
    // the three that index_names expects.
    const std::string gz_vcf =
        fmt::format(fmt::runtime(vcf_earlier), "z") + " && bcftools index -t {p} && bcftools index -t -o {s}.tbi {p}";
    const std::string bcf = fmt::format(fmt::runtime(vcf_earlier), "b");
    // For outputs the run writes without an index: the test builds one itself before the region
    // query.
    const std::string bam_index = "samtools index {p}";
    const std::string vcf_index = "bcftools index {p}";
    return {
        {call + "-o {}", "calls.vcf.gz", gz_vcf, "", vcf_region, vcf_scan},
        {call + "-o {}", "calls.bcf", bcf, "", vcf_region, vcf_scan},
        {call + "-o /dev/null --bed {}", "calls.bed.gz", bed_earlier, "", bed_region, bed_scan},
        {"per-read truth.bam -r ref.fa -@ 2 --calls calls.bed.gz --bed {}", "reads.bed.gz", bed_earlier, "", bed_region,
         bed_scan},
        {"bam standard truth.bam -r ref.fa calls.bed.gz -@ 2 -o {}", "tagged.bam", bam_earlier, bam_index, bam_region,
         bam_scan},
        {"bam legacy truth.bam -r ref.fa calls.bed.gz -@ 2 -o {}", "legacy.bam", bam_earlier, bam_index, bam_region,
         bam_scan},
        {"convert -i calls.mpk.lz4 -o {}", "converted.vcf.gz", gz_vcf, vcf_index, vcf_region, vcf_scan},
        {"convert -i calls.mpk.lz4 -o {}", "converted.bcf", bcf, vcf_index, vcf_region, vcf_scan},
        {"convert -i calls.vcf.gz -o {}", "converted.bed.gz", bed_earlier, "", bed_region, bed_scan},
    };
}

// A shell script run by bash with pipefail, so that a pipe fails when its first command does.
std::string with_pipefail(const std::string& script) {
    std::string quoted;
    // Each ' becomes '\'' (close the quote, an escaped quote, reopen), so "tabix 'a' chr2" is
    // passed as bash -o pipefail -c 'tabix '\''a'\'' chr2'.
    for (const char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "bash -o pipefail -c '" + quoted + "'";
}

// Every index name the tools look for beside `path`: under the name and under its stem, CSI first, and the BGZF block
// index that `bgzip -r` writes and `bgzip -b` reads.
std::vector<std::string> index_names(const std::string& path) {
    // The stem cuts at the last dot: "/w/calls.vcf.gz" gives "/w/calls.vcf", so its stem CSI is
    // "/w/calls.vcf.csi". A path with no dot keeps its whole name, because rfind returns npos.
    const std::string stem = path.substr(0, path.rfind('.'));
    // A BCF has only CSI indexes, so three names; every other path gets five, with .bai for a BAM
    // and .tbi for anything else.
    if (path.ends_with(".bcf")) return {path + ".csi", stem + ".csi", path + ".gzi"};
    const std::string kind = path.ends_with(".bam") ? ".bai" : ".tbi";
    return {path + ".csi", stem + ".csi", path + kind, stem + kind, path + ".gzi"};
}

// The name the tools are given: the output itself, a link to a file in another folder, or the middle one of two links.
enum class Named { Directly, ThroughALink, ThroughTwoLinks };

// Given as typed and through links to a file in another folder, the tools index the output beside the name they are
// given; the run removes the indexes beside every name.
TEST_F(OutputPaths, AReplacedOutputKeepsNoIndexOfItsEarlierVersion) {
    for (const Named named : {Named::Directly, Named::ThroughALink, Named::ThroughTwoLinks}) {
        for (const IndexedOutput& output : indexed_outputs()) {
            const TempDir work;
            const TempDir other;
            // The name the run is given. `path` below differs from it only with two links, where
            // it becomes the middle link.
            const std::string typed = work.file(output.name).string();
            // The name the earlier version is indexed and queried by.
            std::string path = typed;
            std::string label = output.name;
            if (named == Named::ThroughALink) {
                // `typed` leads straight to a file in `other`, so the earlier version and its
                // indexes are made through the link, beside the typed name.
                std::filesystem::create_symlink(other.file(output.name), typed);
                label += " through a link";
            } else if (named == Named::ThroughTwoLinks) {
                // Chain: typed → middle → other file. The earlier version is indexed beside the
                // middle name, which the run never sees typed.
                path = work.file("middle-" + output.name).string();
                std::filesystem::create_symlink(path, typed);
                std::filesystem::create_symlink(other.file(output.name), path);
                label += " through two links";
            }
            const std::string stem = path.substr(0, path.rfind('.'));
            // Quotes both values, since fill() is also used for the pipelines passed to
            // with_pipefail, which re-quotes them.
            const auto fill = [&](const std::string& script) {
                return fmt::format(fmt::runtime(script), fmt::arg("p", "'" + path + "'"),
                                   fmt::arg("s", "'" + stem + "'"));
            };
            const auto earlier = run(fill(output.earlier));
            ASSERT_EQ(earlier.status, 0) << label << "\n" << earlier.output;
            std::vector<std::pair<std::string, std::string>> old_indexes;
            for (const std::string& index : index_names(path)) {
                if (std::filesystem::exists(index)) old_indexes.emplace_back(index, read_file(index));
            }
            // Every index name the tools look for must exist before the run; otherwise a name that
            // was never made would pass the removal check below without testing it.
            ASSERT_EQ(old_indexes.size(), index_names(path).size()) << label;

            const auto result = run(kProgram + " " + fmt::format(fmt::runtime(output.arguments), "'" + typed + "'"));
            ASSERT_EQ(result.status, 0) << output.arguments << "\n" << result.output;
            // Each old index must be either gone or rewritten with other content.
            for (const auto& [index, content] : old_indexes) {
                EXPECT_FALSE(std::filesystem::exists(index) && read_file(index) == content)
                    << label << ": the earlier index " << index << " remains";
            }
            const auto by_scan = run(fill(output.by_scan));
            ASSERT_EQ(by_scan.status, 0) << by_scan.output;
            // The earlier version holds chr1:1-3000 only, so a non-zero chr2 count shows that the
            // new version is in place.
            EXPECT_NE(std::stoi(by_scan.output), 0) << label;
            if (!output.index.empty()) {
                // No index yet: a region query fails instead of reading an index of the earlier version.
                EXPECT_NE(run(with_pipefail(fill(output.by_region))).status, 0) << label;
                ASSERT_EQ(run(fill(output.index)).status, 0) << label;
            }
            // Through a link, the index the run writes stands beside the file the link leads to, where the tools do
            // not look: the query then fails rather than read an index of the earlier version.
            const auto by_region = run(with_pipefail(fill(output.by_region)));
            // Given the name directly, the region count must match the scan. Through links it is
            // compared only when the query succeeds at all.
            if (named == Named::Directly || by_region.status == 0) {
                EXPECT_EQ(by_region.output, by_scan.output) << label << "\n" << by_region.output;
            }
            EXPECT_EQ(leftovers(work.path()), std::vector<std::string>()) << label;
            EXPECT_EQ(leftovers(other.path()), std::vector<std::string>()) << label;
        }
    }
}

TEST_F(OutputPaths, ASignalIgnoredAtTheStartStaysIgnored) {
    // Each signal is ignored by `env` before the program starts. The program must not take back
    // that disposition, so the signal changes nothing and the run completes.
    for (const std::string_view signal_name : {"HUP", "INT"}) {
        const TempDir work;
        // The run waits at its BED, a FIFO, with its VCF staged; the signal comes then, and the BED is read after.
        ASSERT_EQ(::mkfifo(work.file("calls.bed").c_str(), 0644), 0);
        // {0} is used both by env and by kill; the wait for the staged VCF is the same as in
        // HangupAndQuitRemoveTheTemporaries. The FIFO is read only after the kill, so the run is
        // still blocked there when the signal arrives.
        const std::string script = fmt::format(
            "env --ignore-signal={0} {1} call truth.bam -r ref.fa --no-ml -o '{2}/calls.vcf.gz' --bed '{2}/calls.bed' "
            "& run=$!; "
            "for i in $(seq 600); do ls -A '{2}' | grep -q '^\\.meltova-' && break; sleep 0.05; done; "
            "kill -{0} $run; timeout 120 cat '{2}/calls.bed' > '{2}/captured'; wait $run",
            signal_name, kProgram, work.path().string());
        const auto result = run(script);
        // Status 0, both outputs and the index in place, and the BED data read from the FIFO: the
        // run went on as if no signal had come.
        EXPECT_EQ(result.status, 0) << signal_name << "\n" << result.output;
        EXPECT_TRUE(std::filesystem::is_regular_file(work.file("calls.vcf.gz"))) << signal_name;
        EXPECT_TRUE(std::filesystem::is_regular_file(work.file("calls.vcf.gz.tbi"))) << signal_name;
        EXPECT_FALSE(read_file(work.file("captured")).empty()) << signal_name;
        EXPECT_EQ(leftovers(work.path()), std::vector<std::string>()) << signal_name;
    }
}

TEST_F(OutputPaths, OutputsOfOneRunThatAreOneFileAreRefusedBeforeAnythingIsOpened) {
    struct Case {
        std::string setup;
        std::string arguments;
        std::string_view first_option;
        std::string_view second_option;
    };
    const std::string call = "call truth.bam -r ref.fa --no-ml ";
    const std::string verify = "verify calls.vcf.gz --truth truth.vcf.gz ";
    // Two options naming one file: through a link in either direction, one output at the other's
    // index name (y.vcf.gz.tbi), the same path spelt with "./out/../", or the same name given
    // twice.
    const Case cases[] = {
        {"ln -s x2.vcf.gz out/alias.vcf.gz", call + "-o out/x2.vcf.gz --bed out/alias.vcf.gz", "-o/--vcf", "--bed"},
        {"ln -s x2.bed.gz out/alias.vcf.gz", call + "-o out/alias.vcf.gz --bed out/x2.bed.gz", "-o/--vcf", "--bed"},
        {"", call + "-o out/y.vcf.gz --bed out/y.vcf.gz.tbi", "-o/--vcf", "--bed"},
        {"", call + "-o out/y.bcf --bed out/y.bcf.csi", "-o/--vcf", "--bed"},
        {"", call + "-o out/y.vcf.gz --bed ./out/../out/y.vcf.gz", "-o/--vcf", "--bed"},
        {"", call + "-o out/z.bed.gz.tbi --bed out/z.bed.gz", "-o/--vcf", "--bed"},
        {"", verify + "--output-json out/r --output-html out/r", "--output-json", "--output-html"},
        {"ln -s r.html out/r.json", verify + "--output-json out/r.json --output-html out/r.html", "--output-json",
         "--output-html"},
    };
    for (const Case& test : cases) {
        const TempDir work;
        // Every case gets a fresh copy of the inputs and an empty `out` folder, where only the
        // setup's links may stand.
        ASSERT_EQ(run("cp -r truth.bam truth.bam.bai ref.fa ref.fa.fai calls.vcf.gz calls.vcf.gz.tbi truth.vcf.gz "
                      "truth.vcf.gz.csi '" +
                      work.path().string() + "' && mkdir '" + work.file("out").string() + "'")
                      .status,
                  0);
        if (!test.setup.empty()) {
            ASSERT_EQ(run_script(work.path(), test.setup).status, 0);
        }
        const auto result = run_script(work.path(), kProgram + " " + test.arguments);
        // Status 2, unlike the status 1 of the other refusals in this file; the message quotes
        // both options, for example '-o/--vcf' and '--bed'.
        EXPECT_EQ(result.status, 2) << test.arguments << "\n" << result.output;
        EXPECT_TRUE(contains(result.output, "'" + std::string(test.first_option) + "'") &&
                    contains(result.output, "'" + std::string(test.second_option) + "'"))
            << test.arguments << "\n"
            << result.output;
        std::vector<std::string> left;
        // Links from the setup are skipped. Any other entry left in `out` is a file that the run
        // made before refusing.
        for (const auto& entry : std::filesystem::directory_iterator(work.file("out"))) {
            if (!std::filesystem::is_symlink(entry.symlink_status())) left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>()) << test.arguments;
    }
}

TEST_F(OutputPaths, AnIndexHtslibFindsBesideAnInputIsRefusedAsAnOutput) {
    const TempDir work;
    const std::string folder = "'" + work.path().string() + "'";
    // alt.bai is the stem index htslib finds for alt.bam. faidx on the bgzipped reference writes
    // ref.fa.gz.gzi beside the .fai.
    ASSERT_EQ(run("cp truth.bam " + folder + "/alt.bam && samtools index -o " + folder + "/alt.bai " + folder +
                  "/alt.bam && bgzip -c ref.fa > " + folder + "/ref.fa.gz && samtools faidx " + folder + "/ref.fa.gz")
                  .status,
              0);
    // Both indexes are read before the cases, so the comparisons after them show that neither was
    // overwritten.
    const std::string gzi = read_file(work.file("ref.fa.gz.gzi"));
    const std::string bai = read_file(work.file("alt.bai"));
    const std::string cases[] = {
        "call alt.bam -r ref.fa.gz --no-ml -o ref.fa.gz.gzi",
        "call alt.bam -r ref.fa.gz --no-ml -o alt.bai",
    };
    for (const std::string& arguments : cases) {
        const auto result = run_script(work.path(), kProgram + " " + arguments);
        EXPECT_EQ(result.status, 1) << arguments << "\n" << result.output;
        EXPECT_TRUE(contains(result.output, "Input and output are the same file")) << result.output;
    }
    EXPECT_EQ(read_file(work.file("ref.fa.gz.gzi")), gzi);
    EXPECT_EQ(read_file(work.file("alt.bai")), bai);
    EXPECT_EQ(leftovers(work.path()), std::vector<std::string>());
}

// htslib builds a missing FASTA index while the run opens the reference: its name, and that of any index htslib would
// read for an input, is refused however it is spelt, before the index exists.
TEST_F(OutputPaths, TheNameOfAnInputsIndexIsRefusedAsAnOutputBeforeTheIndexExists) {
    const TempDir work;
    const std::string folder = "'" + work.path().string() + "'";
    // fa/ holds a reference with no .fai yet, and to-index.vcf is a link to where that .fai would
    // be made: the output names an index that does not exist yet.
    ASSERT_EQ(run("cp truth.bam truth.bam.bai calls.bed.gz calls.bed.gz.tbi truth.vcf.gz truth.vcf.gz.csi " + folder +
                  " && cd " + folder + " && mkdir fa gz && cp '" + dir() + "/ref.fa' fa/ && bgzip -c fa/ref.fa > " +
                  "gz/ref.fa.gz && ln -s fa/ref.fa.fai to-index.vcf")
                  .status,
              0);
    // Indexes of the reference, the BAM, the calls BED and the truth VCF, reached by their name,
    // by a stem (truth.bai, calls.bed.csi), by "../", by a link, or as a folder the model would be
    // written into.
    const std::string cases[] = {
        "call truth.bam -r fa/ref.fa --no-ml -o fa/ref.fa.fai",
        "call truth.bam -r fa/ref.fa --no-ml -o x.vcf.gz --bed ./fa/../fa/ref.fa.fai",
        "call truth.bam -r fa/ref.fa --no-ml -o to-index.vcf",
        "call truth.bam -r gz/ref.fa.gz --no-ml -o gz/ref.fa.gz.gzi",
        "call truth.bam -r gz/ref.fa.gz --no-ml -o gz/ref.fa.gz.fai",
        "per-read truth.bam -r fa/ref.fa --calls calls.bed.gz --bed fa/ref.fa.fai",
        "per-read truth.bam -r fa/ref.fa --calls calls.bed.gz --bed calls.bed.csi",
        "bam standard truth.bam -r fa/ref.fa calls.bed.gz -o fa/ref.fa.fai",
        "bam legacy truth.bam -r gz/ref.fa.gz calls.bed.gz -o truth.bai",
        "ml train -r fa/ref.fa truth.bam truth.vcf.gz --n-trees 2 -o fa/ref.fa.fai",
        "ml train -r fa/ref.fa truth.bam truth.vcf.gz --n-trees 2 -o truth.vcf.gz.tbi",
        // A folder that the run would make for the model.
        "ml train -r fa/ref.fa truth.bam truth.vcf.gz --n-trees 2 -o fa/ref.fa.fai/",
        "ml train -r fa/ref.fa truth.bam truth.vcf.gz --n-trees 2 -o truth.bam.csi/models/",
    };
    const std::vector<std::string> before = names_in(work.path());
    for (const std::string& arguments : cases) {
        const auto result = run_script(work.path(), kProgram + " " + arguments);
        EXPECT_EQ(result.status, 1) << arguments << "\n" << result.output;
        EXPECT_TRUE(contains(result.output, "takes the name of an index of the input")) << result.output;
        EXPECT_EQ(names_in(work.path()), before) << arguments;
        // fa/ and gz/ still hold only the reference: the refusal came before htslib opened the
        // reference and built its index.
        EXPECT_EQ(names_in(work.file("fa")), std::vector<std::string>{"ref.fa"}) << arguments;
        EXPECT_EQ(names_in(work.file("gz")), std::vector<std::string>{"ref.fa.gz"}) << arguments;
    }
    // The references stay readable: htslib builds their indexes where it looks for them.
    for (const std::string reference : {"fa/ref.fa", "gz/ref.fa.gz"}) {
        const auto result =
            run_script(work.path(), kProgram + " call truth.bam -r " + reference + " --no-ml -o after.vcf.gz");
        EXPECT_EQ(result.status, 0) << reference << "\n" << result.output;
    }
    EXPECT_EQ(leftovers(work.path()), std::vector<std::string>());
}

TEST_F(OutputPaths, AnOutputWhoseOldIndexesIncludeAnInputsIndexIsRefused) {
    struct Case {
        std::string input;    // a copy of truth.bam, indexed by samtools
        std::string index;    // the index samtools writes beside it
        std::string output;   // an output whose commit would remove that index
        std::string removed;  // the name under which it would
    };
    // Each output has an old index name that is the input's index. "in.bam.bam" has the stem
    // "in.bam", hence "in.bam.bai"; "sample.bam" has the stem index "sample.bai"; "c" has the
    // index "c.csi" beside its own name.
    const Case cases[] = {
        {"in.bam", "in.bam.bai", "in.bam.bam", "in.bam.bai"},
        {"sample", "sample.bai", "sample.bam", "sample.bai"},
        {"in.bam", "in.bam.bai", "linked.bam", "linked.bai"},
        {"c.bam", "c.csi", "c", "c.csi"},
    };
    for (const Case& test : cases) {
        const TempDir work;
        // The last case needs a CSI index, which samtools writes only with -c.
        const std::string csi = test.index.ends_with(".csi") ? "-c " : "";
        ASSERT_EQ(run_script(work.path(), "cp '" + dir() + "/truth.bam' " + test.input + " && samtools index " + csi +
                                              "-o " + test.index + " " + test.input + " && mkdir other")
                      .status,
                  0);
        // The typed name of a link is where the tools look for its index: `linked.bam` names `linked.bai`, which
        // here is the input's index under another name.
        if (test.output == "linked.bam") {
            // linked.bam leads into other/, while linked.bai beside it is a link to the input's
            // index.
            std::filesystem::create_symlink("other/out.bam", work.file("linked.bam"));
            std::filesystem::create_symlink(test.index, work.file("linked.bai"));
        }
        const std::string index = read_file(work.file(test.index));
        const std::string arguments =
            "bam standard " + test.input + " -r '" + dir() + "/ref.fa' '" + dir() + "/calls.bed.gz' -o " + test.output;
        const auto result = run_script(work.path(), kProgram + " " + arguments);
        EXPECT_EQ(result.status, 1) << arguments << "\n" << result.output;
        EXPECT_TRUE(contains(result.output, "would remove `" + test.removed + "`") &&
                    contains(result.output, "the index of the input `" + test.input + "`"))
            << arguments << "\n"
            << result.output;
        // The input's index keeps its bytes.
        EXPECT_EQ(read_file(work.file(test.index)), index) << arguments;
        // No output was written: nothing at other/out.bam, and the output name is not a regular
        // file (for linked.bam it is still the link).
        EXPECT_FALSE(std::filesystem::exists(work.file("other/out.bam")) ||
                     std::filesystem::is_regular_file(std::filesystem::symlink_status(work.file(test.output))))
            << arguments;
        EXPECT_EQ(leftovers(work.path()), std::vector<std::string>()) << arguments;
    }
}

// An input under another name, by a hard link, a symbolic link or a chain of two: as an output it is the input, and
// an index htslib finds beside that name is the input's.
TEST_F(OutputPaths, AnInputIsKnownByItsIdentityUnderEveryName) {
    const TempDir work;
    ASSERT_EQ(
        run_script(work.path(),
                   "mkdir real && cp '" + dir() +
                       "/truth.bam' real/in.bam && samtools index real/in.bam && ln real/in.bam hard.bam && "
                       "samtools index hard.bam && ln -s real/in.bam soft.bam && samtools index soft.bam && "
                       "ln -s real/in.bam middle.bam && ln -s middle.bam typed.bam && samtools index -c middle.bam")
            .status,
        0);
    struct Case {
        std::string input;
        std::string output;
        std::string refusal;
    };
    const std::string same = "Input and output are the same file";
    // Outputs that are the input under another name, an index beside such a name, or an output
    // whose stem index is one: "hard.bam.bam" has the stem "hard.bam", so its old index would be
    // hard.bam.bai.
    const Case cases[] = {
        {"real/in.bam", "hard.bam", same},
        {"real/in.bam", "soft.bam", same},
        {"typed.bam", "real/in.bam", same},
        {"real/in.bam", "typed.bam", same},
        {"real/in.bam", "hard.bam.bai", same},
        {"typed.bam", "middle.bam.csi", same},
        {"real/in.bam", "hard.bam.bam",
         "would remove `hard.bam.bai`, the index of `hard.bam`, which is the input `real/in.bam`"},
        {"real/in.bam", "soft.bam.bam",
         "would remove `soft.bam.bai`, the index of `soft.bam`, which is the input `real/in.bam`"},
        {"typed.bam", "middle.bam.bam", "would remove `middle.bam.csi`, the index of the input `typed.bam`"},
    };
    const auto contents = [&work] {
        std::vector<std::string> files;
        // is_regular_file follows links and is_symlink does not, so links are skipped and each
        // real file, hard links included, is fingerprinted once for each name.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(work.path())) {
            if (entry.is_regular_file() && !entry.is_symlink()) files.push_back(fingerprint(entry.path()));
        }
        std::sort(files.begin(), files.end());
        return files;
    };
    const std::vector<std::string> before = contents();
    for (const Case& test : cases) {
        const std::string arguments =
            "bam standard " + test.input + " -r '" + dir() + "/ref.fa' '" + dir() + "/calls.bed.gz' -o " + test.output;
        const auto result = run_script(work.path(), kProgram + " " + arguments);
        EXPECT_EQ(result.status, 1) << arguments << "\n" << result.output;
        EXPECT_TRUE(contains(result.output, test.refusal)) << arguments << "\n" << result.output;
        // Any rewritten, added or removed file changes the sorted fingerprints.
        EXPECT_EQ(contents(), before) << arguments;
    }
}

TEST_F(OutputPaths, ACommitThatMustFailReplacesNothing) {
    const TempDir work;
    const std::string folder = work.path().string();
    // Old files stand at three of the four names that the commit would replace.
    for (const std::string name : {"x.vcf.gz", "x.vcf.gz.tbi", "x.bed.gz"})
        test_support::write_file(work.file(name), "old");
    // A directory at the BED's index name makes the commit fail. The VCF and its index must stay
    // "old" too, so the check comes before any rename.
    std::filesystem::create_directory(work.file("x.bed.gz.tbi"));
    const auto result = run(fmt::format("{} call truth.bam -r ref.fa --no-ml -o '{}/x.vcf.gz' --bed '{}/x.bed.gz'",
                                        kProgram, folder, folder));
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_TRUE(contains(result.output, "x.bed.gz.tbi")) << result.output;
    for (const std::string name : {"x.vcf.gz", "x.vcf.gz.tbi", "x.bed.gz"})
        EXPECT_EQ(read_file(work.file(name)), "old") << name;
    EXPECT_TRUE(std::filesystem::is_directory(work.file("x.bed.gz.tbi")));
    EXPECT_EQ(leftovers(work.path()), std::vector<std::string>());
}

TEST_F(OutputPaths, AFailedOutputIsNamedAsTyped) {
    // A regular file in the data folder, so that `afile/sub` below cannot be created as a folder.
    test_support::write_file(data_->file("afile"), "a file");
    const std::string call = "call truth.bam -r ref.fa --no-ml ";
    // Every output lies in a folder that does not exist, so each open fails with the path as
    // typed.
    const std::string cases[] = {
        call + "-o missing/x.vcf.gz",
        call + "-o missing/x.bcf",
        call + "-o missing/x.mpk.lz4",
        call + "-o /dev/null --bed missing/x.bed.gz",
        "per-read truth.bam -r ref.fa --calls calls.bed.gz --bed missing/x.bed.gz",
        "bam standard truth.bam -r ref.fa calls.bed.gz -o missing/x.bam",
        "convert -i calls.mpk.lz4 -o missing/x.bcf",
        "convert -i calls.vcf.gz -o missing/x.bed.gz",
        "view calls.mpk.lz4 -o missing/x.jsonl",
        "verify calls.vcf.gz --truth truth.vcf.gz --output-json missing/x.json",
        "verify calls.vcf.gz --truth truth.vcf.gz --output-html missing/x.html",
        "internal vcf-docs missing/x.md",
    };
    for (const std::string& arguments : cases) {
        const auto result = run(kProgram + " " + arguments);
        EXPECT_EQ(result.status, 1) << arguments << "\n" << result.output;
        // The typed path must appear.
        const std::size_t typed = result.output.find("missing/x.");
        ASSERT_NE(typed, std::string::npos) << arguments << "\n" << result.output;
        // A ".meltova-" name may appear only after it. find returns npos, the largest value, when
        // no temporary is named, so that case passes too.
        EXPECT_GT(result.output.find(".meltova-"), typed) << arguments << "\n" << result.output;
    }
    const auto trained =
        run(kProgram + " ml train -r ref.fa truth.bam truth.vcf.gz --n-trees 2 -o afile/sub/m.mpk.lz4");
    EXPECT_EQ(trained.status, 1) << trained.output;
    EXPECT_TRUE(contains(trained.output, "Failed to create output directory: afile/sub/m.mpk.lz4")) << trained.output;
    EXPECT_TRUE(contains(trained.output, "Failed to create output parent directory")) << trained.output;
}

// The files of a two-output run, each as its content or "missing".
std::vector<std::string> output_set(const TempDir& work) {
    std::vector<std::string> contents;
    // A fixed order of four names, so two sets compare equal only when every file, or its absence,
    // matches.
    for (const std::string name : {"x.vcf.gz", "x.vcf.gz.tbi", "x.bed.gz", "x.bed.gz.tbi"}) {
        contents.push_back(std::filesystem::exists(work.file(name)) ? read_file(work.file(name)) : "missing");
    }
    return contents;
}

TEST_F(OutputPaths, ASignalDuringTheCommitTakesEffectAfterIt) {
    const TempDir work;
    const std::string outputs = fmt::format("-o '{0}/x.vcf.gz' --bed '{0}/x.bed.gz'", work.path().string());
    const std::string command = kProgram + " call truth.bam -r ref.fa --no-ml " + outputs;
    // The full run gives `fresh`; the run limited to chr1:1-3000 then leaves `old`, which must
    // differ, or the checks below could not tell the two apart.
    ASSERT_EQ(run(command).status, 0);
    const std::vector<std::string> fresh = output_set(work);
    ASSERT_EQ(run(kProgram + " call truth.bam -r ref.fa --no-ml -l chr1:1-3000 " + outputs).status, 0);
    const std::vector<std::string> old = output_set(work);
    ASSERT_NE(old, fresh);
    const std::string names[] = {"x.vcf.gz", "x.vcf.gz.tbi", "x.bed.gz", "x.bed.gz.tbi"};
    for (const int signal_number : {SIGINT, SIGTERM}) {
        // The signal follows the n-th removal or rename; the commit's steps are the last, and a run whose steps
        // are all past finishes.
        int held = 0;
        int step = 1;
        // Every step starts by restoring the old files. A status of 0 means the step number is
        // past all of the run's removals and renames, and the loop ends.
        for (; step < 40; ++step) {
            for (std::size_t i = 0; i < old.size(); ++i) test_support::write_file(work.file(names[i]), old[i]);
            const auto result =
                run(preloaded("SIGNAL_AT", fmt::format("step {} {}", step, signal_number), SIGNAL_AT_LIBRARY) + " " +
                    command);
            if (result.status == 0) break;
            EXPECT_EQ(result.status, 128 + signal_number) << step << "\n" << result.output;
            const std::vector<std::string> after = output_set(work);
            // After a killed run, the four files are either all old or all fresh, never a mix.
            EXPECT_TRUE(after == old || after == fresh) << "a mix of old and new outputs after step " << step;
            // Fresh after a kill: the signal came during the commit and took effect only after it.
            if (after == fresh) ++held;
            EXPECT_EQ(leftovers(work.path()), std::vector<std::string>()) << step;
        }
        // Two indexes removed beside each output, and each output and its index renamed.
        EXPECT_GE(held, 8) << signal_number;
        EXPECT_TRUE(output_set(work) == fresh);
    }
}

TEST_F(OutputPaths, ACommitInASharedFolderThatMustFailReplacesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "running the program as another user needs root";
    // LeakSanitizer's leak check is turned off for the runs as nobody; setpriv drops every group.
    const std::string as_nobody = "ASAN_OPTIONS=detect_leaks=0 setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    const TempDir work;
    // 0755 lets nobody enter `work` and the data folder and read the inputs.
    std::filesystem::permissions(work.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(data_->path(), std::filesystem::perms(0755));
    if (run(as_nobody + kProgram + " --version").status != 0) {
        GTEST_SKIP() << "the user nobody cannot run " << kProgram;
    }
    const std::string shared = work.file("shared").string();
    std::filesystem::create_directory(shared);
    // Sticky and writable by all: nobody may create files here but may remove or rename only files
    // it owns.
    std::filesystem::permissions(shared, std::filesystem::perms(01777));
    const std::string outputs = fmt::format("-o '{0}/x.vcf.gz' --bed '{0}/x.bed.gz'", shared);
    ASSERT_EQ(run(as_nobody + kProgram + " call truth.bam -r ref.fa --no-ml -l chr1:1-3000 " + outputs).status, 0);
    // Another user indexes the BED again: the index is now theirs.
    ASSERT_EQ(run(fmt::format("rm '{0}/x.bed.gz.tbi' && tabix -p bed '{0}/x.bed.gz'", shared)).status, 0);
    const auto listing = [&shared] {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(shared))
            files.push_back(fingerprint(entry.path()));
        std::sort(files.begin(), files.end());
        return files;
    };
    const std::vector<std::string> before = listing();

    const auto result = run(as_nobody + kProgram + " call truth.bam -r ref.fa --no-ml " + outputs);
    EXPECT_EQ(result.status, 1) << result.output;
    // The failure names the index and the errno text for EPERM, and the folder's listing matches
    // the one taken before the run.
    EXPECT_TRUE(contains(result.output, "x.bed.gz.tbi") && contains(result.output, "Operation not permitted"))
        << result.output;
    EXPECT_EQ(listing(), before);
}

TEST_F(OutputPaths, LongOutputNamesAreWrittenAndIndexedWhereTheirIndexNamesFit) {
    const std::string call = kProgram + " call truth.bam -r ref.fa --no-ml ";
    // Name lengths 240 and 248 leave index names of 244 and 252 bytes, within the 255 the message
    // names.
    for (const std::size_t length : {240, 248}) {
        const TempDir work;
        // "length - 7" because ".vcf.gz" has 7 bytes, so the whole name is exactly `length` bytes.
        const std::string vcf = work.file(std::string(length - 7, 'v') + ".vcf.gz").string();
        const std::string bed = work.file(std::string(length - 7, 'b') + ".bed.gz").string();
        const auto result = run(fmt::format("{} -o '{}' --bed '{}'", call, vcf, bed));
        ASSERT_EQ(result.status, 0) << length << "\n" << result.output;
        const auto by_region =
            run(fmt::format("bcftools view -H -r chr2 '{0}' | wc -l && tabix '{1}' chr2 | wc -l", vcf, bed));
        const auto by_scan = run(fmt::format(
            "bcftools view -H '{0}' | awk '$1 == \"chr2\"' | wc -l && bgzip -dc '{1}' | awk '$1 == \"chr2\"' | wc -l",
            vcf, bed));
        EXPECT_EQ(by_region.output, by_scan.output) << length;
        // The first line is the VCF's chr2 count; it must not be zero, or the equal counts would
        // prove nothing.
        EXPECT_NE(by_scan.output.substr(0, 2), "0\n") << length;
        EXPECT_EQ(leftovers(work.path()), std::vector<std::string>()) << length;
    }
    // An index name of 256 bytes cannot be: the run fails before its work. A BAM gets no index and may be as long.
    const TempDir work;
    // 245 + 7 = 252 bytes for the name, and 256 with ".tbi": refused before anything is written.
    const std::string too_long = work.file(std::string(245, 'v') + ".vcf.gz").string();
    const auto refused = run(fmt::format("{} -o '{}'", call, too_long));
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_TRUE(contains(refused.output, "File name too long") && contains(refused.output, "at most 255 bytes"))
        << refused.output;
    EXPECT_TRUE(std::filesystem::is_empty(work.path()));
    // 248 + 4 = 252 bytes. A BAM gets no index, so this name is accepted.
    const std::string bam = work.file(std::string(248, 't') + ".bam").string();
    const auto tagged = run(kProgram + " bam standard truth.bam -r ref.fa calls.bed.gz -o '" + bam + "'");
    EXPECT_EQ(tagged.status, 0) << tagged.output;
    EXPECT_EQ(run("samtools quickcheck '" + bam + "'").status, 0);
    EXPECT_EQ(leftovers(work.path()), std::vector<std::string>());
}

}  // namespace
}  // namespace meltova
