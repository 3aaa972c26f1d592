// The signals that end a run, and a file-size limit, through every command that writes files. Another process sends
// the signal at a fixed point of the run: before the set-up, when the first temporary file is made, when one is
// synced to disk, and inside the commit, at its first step and at the sync of the folder after its last. SIGUSR1 never
// ends a run; SIGXFSZ from another process, like every other signal whose default action ends a process, ends it with
// the old outputs, or after the commit with the new ones; a write past `ulimit -f` fails with EFBIG and names the
// output. No run leaves a temporary file.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/command.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "tests/program/sample_with_calls.hpp"

namespace meltova {
namespace {

using test_support::read_file;
using test_support::run_command;
using test_support::StandardError;
using test_support::TempDir;

const std::string kProgram = MELTOVA_BINARY;
constexpr std::string_view kSent = "signal-at: sent";

// A command that writes files: its arguments, with "{d}" for the folder of the inputs, and every file a run leaves
// in the folder it runs in, the outputs first.
struct Writer {
    std::string name;
    std::string arguments;
    std::vector<std::string> files;
};

void PrintTo(const Writer& writer, std::ostream* out) { *out << writer.arguments; }

std::vector<Writer> writers() {
    const std::string call = "call {d}/truth.bam -r {d}/ref.fa --no-ml -@ 2 ";
    return {
        {"CallVcfAndBed",
         call + "-o x.vcf.gz --bed x.bed.gz",
         {"x.vcf.gz", "x.bed.gz", "x.vcf.gz.tbi", "x.bed.gz.tbi"}},
        {"CallBcf", call + "-o x.bcf", {"x.bcf", "x.bcf.csi"}},
        {"CallRecordStream", call + "-o x.mpk.lz4", {"x.mpk.lz4"}},
        {"PerRead",
         "per-read {d}/truth.bam -r {d}/ref.fa -@ 2 --calls {d}/calls.bed.gz --bed r.bed.gz",
         {"r.bed.gz", "r.bed.gz.tbi"}},
        {"Bam", "bam standard {d}/truth.bam -r {d}/ref.fa {d}/calls.bed.gz -@ 2 -o t.bam", {"t.bam"}},
        {"ConvertToVcf", "convert -i {d}/chr1.mpk.lz4 -o c.vcf.gz", {"c.vcf.gz"}},
        {"ConvertToBed", "convert -i {d}/calls.vcf.gz -o c.bed", {"c.bed"}},
        {"ConvertCopy", "convert -i {d}/calls.mpk.lz4 -o c.mpk.lz4", {"c.mpk.lz4"}},
        {"View", "view {d}/chr1.mpk.lz4 -o v.jsonl", {"v.jsonl"}},
        {"Train", "ml train -r {d}/ref.fa {d}/truth.bam {d}/truth.vcf.gz --n-trees 2 -@ 2 -o m.mpk.lz4", {"m.mpk.lz4"}},
        {"Pack", "ml pack {d}/cpg.mpk.lz4 {d}/denovo.mpk.lz4 {d}/others.mpk.lz4 -o p.mpk.lz4", {"p.mpk.lz4"}},
        {"Verify",
         "verify {d}/calls.vcf.gz --truth {d}/truth.vcf.gz --output-json r.json --output-html r.html",
         {"r.json", "r.html"}},
        {"Internal", "internal cli-docs cli.md", {"cli.md"}},
    };
}

// Every entry of a folder with its size and a hash of its content, which show what changed without the bytes.
using Listing = std::map<std::string, std::string>;

std::string fingerprint(const std::string& content) {
    return fmt::format("{} bytes, hash {:x}", content.size(), std::hash<std::string>{}(content));
}

Listing listing(const std::filesystem::path& folder) {
    Listing files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files[entry.path().filename().string()] = fingerprint(read_file(entry.path()));
    }
    return files;
}

// The content of an output of an earlier run.
std::string old_content(const std::string& name) { return "old " + name + "\n"; }

Listing old_set(const Writer& writer) {
    Listing files;
    for (const std::string& name : writer.files) files[name] = fingerprint(old_content(name));
    return files;
}

// Leaves in `folder` the outputs of an earlier run of `writer`, and nothing else.
void put_old_set(const std::filesystem::path& folder, const Writer& writer) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry.path());
    for (const std::string& name : writer.files) test_support::write_file(folder / name, old_content(name));
}

// A small simulated sample with its calls in every format (and a record stream of a few of them, which `view` and
// `convert` read faster), and three single forests for `ml pack`.
class Signals : public SampleWithCalls {
  protected:
    static void SetUpTestSuite() {
        SampleWithCalls::SetUpTestSuite();
        if (HasFatalFailure()) return;
        const auto made = run_command(
            "cd '" + dir() + "' && " + kProgram + " call truth.bam -r ref.fa --no-ml -l chr1:1-3000 -o chr1.mpk.lz4",
            StandardError::Capture);
        ASSERT_EQ(made.status, 0) << made.output;
    }

    // Runs the writer in `folder` after `prefix` (environment settings, a command that runs the program); the status
    // is 128 + the signal for a run a signal ended.
    static test_support::CommandResult run(const Writer& writer, const std::filesystem::path& folder,
                                           const std::string& prefix = "", bool progress = false) {
        const std::string arguments = fmt::format(fmt::runtime(writer.arguments), fmt::arg("d", dir()));
        // Progress lines need CI unset.
        return run_command(
            fmt::format("{{ cd '{}' && {} && export NO_COLOR=1 && ulimit -c 0 && {} {} {}; exit $?; }}",
                        folder.string(), progress ? "unset CI" : "export CI=1", prefix, kProgram, arguments),
            StandardError::Capture);
    }

    // As `run`, with another process sending the program `signal_number` at `point` (see signal_at.c).
    static test_support::CommandResult run_signalled(const Writer& writer, const std::filesystem::path& folder,
                                                     const std::string& point, int signal_number,
                                                     bool progress = false) {
        return run(writer, folder,
                   preloaded("SIGNAL_AT", fmt::format("{} {}", point, signal_number), SIGNAL_AT_LIBRARY), progress);
    }

    // The files of a whole run of `writer`, and the size of the largest.
    struct WholeRun {
        Listing files;
        std::uintmax_t largest = 0;
    };
    static WholeRun whole_run(const Writer& writer) {
        const TempDir work;
        const auto result = run(writer, work.path());
        EXPECT_EQ(result.status, 0) << writer.arguments << "\n" << result.output;
        WholeRun whole{listing(work.path())};
        for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
            whole.largest = std::max(whole.largest, entry.file_size());
        }
        return whole;
    }
};

class EveryWriter : public Signals, public ::testing::WithParamInterface<Writer> {};

TEST_P(EveryWriter, GoesOnAfterSigusr1AndEndsWholeAfterSigxfszFromAnotherProcess) {
    const Writer& writer = GetParam();
    const Listing fresh = whole_run(writer).files;
    ASSERT_EQ(fresh.size(), writer.files.size()) << writer.arguments;
    const Listing old = old_set(writer);
    struct Case {
        std::string point;
        int signal_number;
        bool ends;
        bool committed;  // the outputs are the new ones
    };
    const Case cases[] = {
        {"start", SIGUSR1, false, true},  {"create", SIGUSR1, false, true}, {"sync", SIGUSR1, false, true},
        {"step 1", SIGUSR1, false, true}, {"folder", SIGUSR1, false, true}, {"start", SIGXFSZ, true, false},
        {"create", SIGXFSZ, true, false}, {"sync", SIGXFSZ, true, false},   {"step 1", SIGXFSZ, true, true},
        {"folder", SIGXFSZ, true, true},
    };
    const TempDir work;
    for (const Case& test : cases) {
        put_old_set(work.path(), writer);
        const auto result = run_signalled(writer, work.path(), test.point, test.signal_number);
        const std::string label =
            fmt::format("{} at {}: {}", strsignal(test.signal_number), test.point, writer.arguments);
        EXPECT_TRUE(contains(result.output, kSent)) << label << "\n" << result.output;
        EXPECT_EQ(result.status, test.ends ? 128 + test.signal_number : 0) << label << "\n" << result.output;
        EXPECT_EQ(listing(work.path()), test.committed ? fresh : old) << label;
    }
}

TEST_P(EveryWriter, FailsNamingTheOutputAtAFileSizeLimit) {
    const Writer& writer = GetParam();
    const std::uintmax_t largest = whole_run(writer).largest;
    const Listing old = old_set(writer);
    const TempDir work;
    put_old_set(work.path(), writer);
    // Half the largest output: part of it is written before the limit. htslib keeps a BGZF handle whose last write
    // failed (`bgzf_close` returns before freeing it), which the leak check would report at the exit.
    const auto result =
        run(writer, work.path(),
            fmt::format("ASAN_OPTIONS=\"${{ASAN_OPTIONS:+$ASAN_OPTIONS:}}detect_leaks=0\" prlimit --fsize={} --",
                        largest / 2));
    EXPECT_EQ(result.status, 1) << result.output;
    const std::size_t error = result.output.find("Error:");
    ASSERT_NE(error, std::string::npos) << result.output;
    const std::string report = result.output.substr(error);
    EXPECT_TRUE(contains(report, "File too large (os error 27)")) << report;
    EXPECT_TRUE(std::any_of(writer.files.begin(), writer.files.end(), [&report](const std::string& name) {
        return contains(report, name);
    })) << report;
    EXPECT_FALSE(contains(report, ".meltova-")) << report;
    EXPECT_EQ(listing(work.path()), old);
}

INSTANTIATE_TEST_SUITE_P(Commands, EveryWriter, ::testing::ValuesIn(writers()),
                         [](const ::testing::TestParamInfo<Writer>& info) { return info.param.name; });

// The signals whose default action ends a process, beyond the usual few, the real-time ones included: one that ends
// a run while it works leaves the old outputs, one that arrives inside the commit ends the run after it, and no
// temporary is left.
TEST_F(Signals, EverySignalThatEndsARunRemovesTheTemporariesOrWaitsForTheCommit) {
    const Writer writer = writers().front();
    const Listing fresh = whole_run(writer).files;
    const Listing old = old_set(writer);
    struct Case {
        int signal_number;
        std::string point;
    };
    std::vector<Case> cases = {{SIGUSR2, "step 1"}, {SIGRTMAX, "step 1"}};
    for (const int signal_number :
         {SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX}) {
        cases.push_back({signal_number, "create"});
    }
    const TempDir work;
    for (const Case& test : cases) {
        put_old_set(work.path(), writer);
        const auto result = run_signalled(writer, work.path(), test.point, test.signal_number);
        const std::string label = fmt::format("{} at {}", strsignal(test.signal_number), test.point);
        EXPECT_TRUE(contains(result.output, kSent)) << label << "\n" << result.output;
        EXPECT_EQ(result.status, 128 + test.signal_number) << label << "\n" << result.output;
        EXPECT_EQ(listing(work.path()), test.point == "create" ? old : fresh) << label;
    }
}

TEST_F(Signals, Sigusr1DuringTheWorkAsksForProgress) {
    for (const Writer& writer : writers()) {
        if (writer.name != "CallVcfAndBed" && writer.name != "PerRead" && writer.name != "Bam") continue;
        const TempDir work;
        const auto result = run_signalled(writer, work.path(), "create", SIGUSR1, true);
        EXPECT_EQ(result.status, 0) << writer.arguments << "\n" << result.output;
        EXPECT_TRUE(contains(result.output, " INFO meltova::progress: 1/")) << writer.arguments << "\n"
                                                                            << result.output;
        EXPECT_EQ(listing(work.path()).size(), writer.files.size()) << writer.arguments;
    }
}

}  // namespace
}  // namespace meltova
