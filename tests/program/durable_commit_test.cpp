// A commit makes its outputs durable: every file renamed into place is synced to disk before its rename, also one
// that its umask left unreadable, and the folder after the last rename, whoever wrote the file, with every folder the
// run made for its output, so that after a crash a name holds its old file or its whole new one; each folder is synced
// once however it is named; nothing is synced for standard output, a pipe or a file written in place. strace gives
// the order of the calls.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"
#include "tests/program/sample_with_calls.hpp"

namespace meltova {
namespace {

using test_support::read_file;
using test_support::TempDir;

const std::string kProgram = MELTOVA_BINARY;

// One traced call: a sync with the path of its descriptor, or a rename with both paths.
struct Call {
    std::string name;  // "fdatasync", "fsync" or "rename"
    std::string path;  // the synced file or folder, or the renamed file
    std::string to;    // where a rename moved the file
};

// The syncs and renames of a trace of `strace -f -y`, in order. A call that another thread's call interrupted
// ("<unfinished ...>") is whole up to its arguments.
std::vector<Call> traced_calls(const std::string& trace) {
    static const std::regex sync(R"re((fdatasync|fsync)\(\d+<([^>]*)>)re");
    static const std::regex renamed(R"re(rename(?:at2?)?\((?:\w+, )?"([^"]*)", (?:\w+, )?"([^"]*)")re");
    std::vector<Call> calls;
    for (const std::string& line : test_support::lines_of(trace)) {
        std::smatch found;
        if (std::regex_search(line, found, sync)) {
            calls.push_back({found[1], found[2], ""});
        } else if (std::regex_search(line, found, renamed)) {
            calls.push_back({"rename", found[1], found[2]});
        }
    }
    return calls;
}

std::string name_of(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The names of the files that the traced `calls` moved into place, sorted, each checked to have been synced before its
// rename; `last` is set to the place of the last of these renames.
std::vector<std::string> moved_into_place(const std::vector<Call>& calls, const std::string& label, std::size_t& last) {
    std::vector<std::string> moved;
    for (std::size_t at = 0; at < calls.size(); ++at) {
        const std::string from = name_of(calls[at].path);
        const std::string to = name_of(calls[at].to);
        // Only a new file moved into place, not an old one moved aside to be kept.
        if (calls[at].name != "rename" || !from.starts_with(".meltova-") || to.starts_with(".meltova-")) continue;
        moved.push_back(to);
        last = at;
        const bool synced =
            std::any_of(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(at),
                        [&](const Call& call) { return call.name == "fdatasync" && name_of(call.path) == from; });
        EXPECT_TRUE(synced) << from << " was renamed to " << to << " unsynced: " << label;
    }
    std::sort(moved.begin(), moved.end());
    return moved;
}

// `text` with every `from` replaced by `to`.
std::string replace_all(std::string text, std::string_view from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

class DurableCommit : public SampleWithCalls {
  protected:
    void SetUp() override {
        if (std::system("strace -o /dev/null /bin/true > /dev/null 2>&1") != 0) {
            GTEST_SKIP() << "strace is not available or may not trace here";
        }
    }

    // Runs `script` in `folder` with "{run}" standing for the program under strace, which writes the syncs and
    // renames of the run to `trace`, and "{d}" for the data folder. strace runs the program as `user` when one is
    // given.
    static test_support::CommandResult traced(const std::string& script, const std::filesystem::path& folder,
                                              const std::filesystem::path& trace, const std::string& user = "") {
        // The leak checker cannot run under ptrace.
        const std::string run = fmt::format(
            "ASAN_OPTIONS=\"${{ASAN_OPTIONS:+$ASAN_OPTIONS:}}detect_leaks=0\" strace -f -y -s 4096 "
            "-e trace=fdatasync,fsync,rename,renameat,renameat2 {}-o '{}' '{}'",
            user.empty() ? "" : "-u " + user + " ", trace.string(), kProgram);
        return run_script(folder, replace_all(replace_all(script, "{run}", run), "{d}", dir()));
    }
};

TEST_F(DurableCommit, SyncsEveryFileBeforeItsRenameAndTheFolderAfterTheLast) {
    struct Case {
        std::string arguments;             // "{d}" for the data folder
        std::vector<std::string> outputs;  // every file the run renames into place, sorted
        std::string folder = ".";          // where they go, with outputs of an earlier run; empty when the run makes it
        std::vector<std::string> synced = {"."};  // every folder synced, sorted
    };
    const std::string call = "call {d}/truth.bam -r {d}/ref.fa --no-ml -@ 2 ";
    const std::string train = "ml train -r {d}/ref.fa {d}/truth.bam {d}/truth.vcf.gz --n-trees 2 -@ 2 ";
    const Case cases[] = {
        // Written by the program itself.
        {call + "-o x.mpk.lz4", {"x.mpk.lz4"}},
        {"view {d}/calls.mpk.lz4 -o v.jsonl", {"v.jsonl"}},
        {train + "-o m.mpk.lz4", {"m.mpk.lz4"}},
        {"ml pack {d}/cpg.mpk.lz4 {d}/denovo.mpk.lz4 {d}/others.mpk.lz4 -o p.mpk.lz4", {"p.mpk.lz4"}},
        {"verify {d}/calls.vcf.gz --truth {d}/truth.vcf.gz --output-json r.json", {"r.json"}},
        // Written by htslib, with their indexes: two outputs of one commit in one folder.
        {call + "-o x.vcf.gz --bed x.bed.gz", {"x.bed.gz", "x.bed.gz.tbi", "x.vcf.gz", "x.vcf.gz.tbi"}},
        // One folder by two names.
        {call + "-o a/x.vcf.gz --bed \"$PWD/a/x.bed.gz\"",
         {"x.bed.gz", "x.bed.gz.tbi", "x.vcf.gz", "x.vcf.gz.tbi"},
         "a",
         {"a"}},
        // Folders made for the model, each synced into the folder above, up to the one that was there.
        {train + "-o new/sub/", {"meltova_combined.rf.mpk.lz4"}, "", {".", "new", "new/sub"}},
    };
    for (const Case& test : cases) {
        const TempDir work;
        const TempDir traces;
        // Outputs of an earlier run, which the commit keeps aside and replaces.
        if (!test.folder.empty()) {
            std::filesystem::create_directories(work.file(test.folder));
            for (const std::string& output : test.outputs) {
                test_support::write_file(work.path() / test.folder / output, "old\n");
            }
        }
        const auto result = traced("{run} " + test.arguments, work.path(), traces.file("trace"));
        const std::vector<Call> calls = traced_calls(read_file(traces.file("trace")));
        const std::string label = test.arguments + "\n" + read_file(traces.file("trace")) + result.output;
        ASSERT_EQ(result.status, 0) << label;

        std::size_t last_rename = 0;
        EXPECT_EQ(moved_into_place(calls, label, last_rename), test.outputs) << label;
        std::vector<std::string> expected;
        for (const std::string& folder : test.synced) {
            expected.push_back(std::filesystem::canonical(work.path() / folder).string());
        }
        std::vector<std::string> synced;
        for (std::size_t at = 0; at < calls.size(); ++at) {
            if (calls[at].name != "fsync") continue;
            synced.push_back(calls[at].path);
            EXPECT_GT(at, last_rename) << calls[at].path << " was synced before the last rename: " << label;
        }
        std::sort(expected.begin(), expected.end());
        std::sort(synced.begin(), synced.end());
        EXPECT_EQ(synced, expected) << label;
    }
}

TEST_F(DurableCommit, SyncsTheOutputsThatAUmaskLeftUnreadableToTheirOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "running the program as another user needs root";
    const TempDir work;
    const TempDir traces;
    std::filesystem::permissions(work.path(), std::filesystem::perms::all);
    std::filesystem::permissions(data_->path(), std::filesystem::perms(0755));
    if (run(fmt::format("setpriv --reuid=nobody --regid=nogroup --clear-groups test -r '{}/truth.bam' -a -w '{}'",
                        dir(), work.path().string()))
            .status != 0) {
        GTEST_SKIP() << "the user nobody cannot read the test data or write the test folder";
    }
    const std::string scripts[] = {
        "{run} call {d}/truth.bam -r {d}/ref.fa --no-ml -o x.vcf.gz --bed x.bed.gz",
        "{run} view {d}/calls.mpk.lz4 -o v.jsonl",
    };
    const std::vector<std::string> outputs[] = {{"x.bed.gz", "x.bed.gz.tbi", "x.vcf.gz", "x.vcf.gz.tbi"}, {"v.jsonl"}};
    for (std::size_t i = 0; i < std::size(scripts); ++i) {
        const auto result = traced("umask 0477 && " + scripts[i], work.path(), traces.file("trace"), "nobody");
        const std::string label = scripts[i] + "\n" + read_file(traces.file("trace")) + result.output;
        ASSERT_EQ(result.status, 0) << label;
        std::size_t last_rename = 0;
        EXPECT_EQ(moved_into_place(traced_calls(read_file(traces.file("trace"))), label, last_rename), outputs[i])
            << label;
        for (const std::string& output : outputs[i]) {
            struct stat info {};
            ASSERT_EQ(::stat(work.file(output).c_str(), &info), 0) << output;
            EXPECT_EQ(info.st_mode & 0777, 0200U) << output;
        }
    }
}

TEST_F(DurableCommit, SyncsNothingForStandardOutputAPipeOrAFileWrittenInPlace) {
    const std::string view = "{run} view {d}/calls.mpk.lz4 ";
    const std::string scripts[] = {
        view + "-o - > v.jsonl",
        view + "-o - | cat > v.jsonl",
        view + "-o /dev/stdout > v.jsonl",
        "mkfifo v.fifo && { cat v.fifo > v.jsonl & } && " + view + "-o v.fifo && wait",
    };
    for (const std::string& script : scripts) {
        const TempDir work;
        const TempDir traces;
        const auto result = traced(script, work.path(), traces.file("trace"));
        const std::string trace = read_file(traces.file("trace"));
        ASSERT_EQ(result.status, 0) << script << "\n" << result.output;
        EXPECT_FALSE(read_file(work.file("v.jsonl")).empty()) << script;
        EXPECT_EQ(traced_calls(trace).size(), 0U) << script << "\n" << trace;
    }
}

}  // namespace
}  // namespace meltova
