// End-to-end checks of the meltova executable: exit statuses, streams, logging and reports as a user sees them.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "run_program.hpp"
#include "support/device.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace meltova::testing {
namespace {

using test_support::contains;

// Both version flags are accepted only before a subcommand. After `call`, `-V` is a usage error
// with status 2 that names the flag.
TEST(ProgramEntry, PrintsTheVersionOnlyAtTheRoot) {
    const ProgramRun version = run_shell("$MELTOVA --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "meltova 2.1.1\n");
    EXPECT_EQ(run_shell("$MELTOVA -V").out, "meltova 2.1.1\n");
    const ProgramRun misplaced = run_shell("$MELTOVA call -V");
    EXPECT_EQ(misplaced.status, 2);
    EXPECT_TRUE(contains(misplaced.err, "-V")) << misplaced.err;
}

// A bare invocation is a usage error: status 2, nothing on standard output, the root help on
// standard error.
TEST(ProgramEntry, WithoutArgumentsPrintsTheRootHelpToStandardErrorAndFails) {
    const ProgramRun run = run_shell("$MELTOVA");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(contains(run.err, "Usage: meltova")) << run.err;
}

TEST(ProgramEntry, ListsTheVisibleCommandsInOrder) {
    const ProgramRun run = run_shell("$MELTOVA --help");
    EXPECT_EQ(run.status, 0);
    // The regex pins the visible commands as consecutive two-space-indented lines in this order,
    // each a name, padding and a description, with anything allowed around the block.
    const std::regex listing(
        R"([\s\S]*\n  call +[^\n]*\n  per-read +[^\n]*\n  bam +[^\n]*\n  convert +[^\n]*\n  view +[^\n]*\n)"
        R"(  mbias +[^\n]*\n  license +[^\n]*\n  help +[^\n]*\n[\s\S]*)");
    EXPECT_TRUE(std::regex_match(run.out, listing)) << run.out;
    // The newline and indent match only a listing line, not the same word inside a description.
    for (const char* hidden : {"\n  ml ", "\n  verify ", "\n  internal "}) EXPECT_FALSE(contains(run.out, hidden));
    const ProgramRun ml = run_shell("$MELTOVA ml --help");
    EXPECT_TRUE(
        std::regex_match(ml.out, std::regex(R"([\s\S]*\n  train +[^\n]*\n  pack +[^\n]*\n  help +[^\n]*\n[\s\S]*)")))
        << ml.out;
}

// Passing the executable itself as input and reference makes `call` fail with status 1. Wherever
// the flag sits, the debug line, the location, the backtrace section and the MELTOVA_LOG hint must
// still appear.
TEST(ProgramEntry, AcceptsTheVerboseFlagBeforeOrAfterTheSubcommand) {
    for (const char* line : {"$MELTOVA -v call $MELTOVA -r $MELTOVA", "$MELTOVA call -v $MELTOVA -r $MELTOVA",
                             "$MELTOVA call --verbose $MELTOVA -r $MELTOVA"}) {
        const ProgramRun run = run_shell(std::string("NO_COLOR=1 ") + line);
        EXPECT_EQ(run.status, 1) << line;
        EXPECT_TRUE(contains(run.err, " DEBUG main meltova: Running call command params=CallParams")) << run.err;
        EXPECT_TRUE(contains(run.err, "Location:")) << run.err;
        EXPECT_TRUE(contains(run.err, "BACKTRACE")) << run.err;
        EXPECT_TRUE(contains(run.err, "MELTOVA_LOG=meltova=debug")) << run.err;
    }
}

// Without verbose, a failure prints a numbered cause chain that starts with `Failed to`, with no
// location and no `finished` event.
TEST(ProgramEntry, AFailedCommandEndsWithAReportAndNoFinishedEvent) {
    const test_support::TempDir dir;
    for (const std::string& command : {"convert -i /nonexistent.bcf -o '" + dir.file("x.vcf").string() + "'",
                                       std::string("view /nonexistent.mpk.lz4")}) {
        const ProgramRun run = run_shell("NO_COLOR=1 $MELTOVA " + command);
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_TRUE(contains(run.err, "Error: \n   0: Failed to ")) << command << ": " << run.err;
        EXPECT_FALSE(contains(run.err, "finished")) << run.err;
        EXPECT_FALSE(contains(run.err, "Location:")) << run.err;
    }
    // The warning about the internal format still appears on this failed run.
    EXPECT_TRUE(contains(run_shell("NO_COLOR=1 $MELTOVA view /nonexistent.mpk.lz4").err,
                         " WARN meltova: This format is for internal use only and may change without notice."));
}

TEST(ProgramEntry, CommandsThatNeedASubcommandPrintTheirHelp) {
    for (const char* command : {"bam", "ml", "internal"}) {
        const ProgramRun run = run_shell(std::string("$MELTOVA ") + command);
        EXPECT_EQ(run.status, 2) << command;
        EXPECT_TRUE(contains(run.err, "Usage: meltova " + std::string(command))) << run.err;
    }
}

// `-n` and `--no-execute` only parse the script, so status 0 means valid syntax. The other three
// shells are not run; their output is only checked for the program's name.
TEST(ShellCompletions, AreValidScriptsForTheShellsThatAreInstalled) {
    EXPECT_EQ(run_shell("$MELTOVA internal shell-completions bash | bash -n").status, 0);
    EXPECT_EQ(run_shell("$MELTOVA internal shell-completions zsh | zsh -n").status, 0);
    EXPECT_EQ(run_shell("$MELTOVA internal shell-completions fish | fish --no-execute").status, 0);
    for (const char* shell : {"elvish", "nushell", "powershell"}) {
        const ProgramRun run = run_shell(std::string("$MELTOVA internal shell-completions ") + shell);
        EXPECT_EQ(run.status, 0) << shell;
        EXPECT_TRUE(contains(run.out, "meltova")) << shell;
    }
}

// The error for an unknown shell must list every accepted value.
TEST(ShellCompletions, RejectAnUnknownShellNamingTheSixShells) {
    const ProgramRun run = run_shell("$MELTOVA internal shell-completions tcsh");
    EXPECT_EQ(run.status, 2);
    for (const char* shell : {"bash", "elvish", "fish", "nushell", "powershell", "zsh"}) {
        EXPECT_TRUE(contains(run.err, shell)) << run.err;
    }
}

TEST(CliDocs, WritesMarkdownWithoutHiddenCommands) {
    // `-` as the path sends the markdown to standard output.
    const ProgramRun run = run_shell("$MELTOVA internal cli-docs -");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(contains(run.out, "meltova call")) << run.out;
    EXPECT_FALSE(contains(run.out, "meltova ml")) << run.out;
    EXPECT_FALSE(contains(run.out, "meltova internal")) << run.out;
    EXPECT_FALSE(contains(run.out, "meltova verify")) << run.out;
}

// Causes are numbered from 0, outermost first, ending with the system message and its errno.
TEST(CliDocs, ReportsAnOutputThatCannotBeCreated) {
    const ProgramRun run = run_shell("NO_COLOR=1 $MELTOVA internal cli-docs /nonexistent/x.md");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err,
                         "Error: \n   0: Failed to create output\n   1: Could not create `/nonexistent/x.md`\n   2: No "
                         "such file or directory (os error 2)"))
        << run.err;
}

// `head -c1` exits after one byte and closes the pipe. The pipeline's status is that of `head`, so
// only the streams are checked: the program must print no broken-pipe error.
TEST(License, EndsQuietlyWhenThePipeCloses) {
    const ProgramRun run = run_shell("$MELTOVA license | head -c1");
    EXPECT_EQ(run.out.size(), 1u);
    EXPECT_EQ(run.err, "");
}

// Writes to a full device fail with ENOSPC, which must reach the report with status 1.
TEST(License, ReportsAFailedWrite) {
    const test_support::Device full(test_support::DeviceKind::Full);
    SKIP_WITHOUT_DEVICE(full);
    const ProgramRun run = run_shell("NO_COLOR=1 $MELTOVA license >'" + full.path() + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "No space left on device (os error 28)")) << run.err;
}

TEST(LogEnvironment, WarnsOnceAboutAnInvalidDirective) {
    // The empty directives from the leading, doubled and trailing commas are ignored and
    // `meltova=debug` is kept. Only `x=loud` is warned about, exactly once. Standard output goes
    // to /dev/null.
    const ProgramRun run = run_shell("MELTOVA_LOG=',meltova=debug,,x=loud,' $MELTOVA license >/dev/null");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "Warning: Invalid log directive `x=loud`: invalid level `loud`, expected one of off, error, warn, info, "
              "debug, trace or a number 0-5\n");
}

TEST(LogEnvironment, DebugDirectiveWithoutVerboseShowsNoThreadNames) {
    const ProgramRun run = run_shell("NO_COLOR=1 MELTOVA_LOG=meltova=debug $MELTOVA convert");
    // Without `-v` a line is timestamp, level, target and message. The regex leaves no room for
    // the `main` thread name that the verbose line above carries.
    const std::regex line(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z DEBUG meltova: Running convert command params=ConvertParams \{[^\n]*\}\n[\s\S]*)");
    EXPECT_TRUE(std::regex_match(run.err, line)) << run.err;
}

// An empty NO_COLOR leaves the log lines coloured but the report after `Error: ` plain. NO_COLOR=1
// removes colour everywhere, and when it is unset the report is coloured too.
TEST(Colours, EmptyNoColorKeepsColouredLinesButPlainReports) {
    const ProgramRun empty = run_shell("NO_COLOR= $MELTOVA -v convert");
    const std::size_t error_at = empty.err.find("Error: ");
    ASSERT_NE(error_at, std::string::npos) << empty.err;
    // `\x1b[` starts an ANSI escape sequence.
    EXPECT_TRUE(contains(empty.err.substr(0, error_at), "\x1b["));
    EXPECT_FALSE(contains(empty.err.substr(error_at), "\x1b[")) << empty.err;

    const ProgramRun set = run_shell("NO_COLOR=1 $MELTOVA -v convert");
    EXPECT_FALSE(contains(set.err, "\x1b[")) << set.err;

    // The `unset` keeps an inherited NO_COLOR from reaching the program.
    const ProgramRun unset = run_shell("unset NO_COLOR; $MELTOVA -v convert");
    EXPECT_TRUE(contains(unset.err.substr(unset.err.find("Error: ")), "\x1b[")) << unset.err;
}

}  // namespace
}  // namespace meltova::testing
