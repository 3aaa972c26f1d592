/*
 * Tests the internal commands and the license printer. `run_internal` writes CLI-help Markdown,
 * VCF field tables or shell-completion scripts either to a named file or, for "-", to the stream
 * passed in. Tests pass a temporary file as that stream and read it back. Error cases check the
 * chain of messages, outer to inner, for outputs that cannot be created and for writes that fail
 * on a device reporting no space left. Completion scripts are checked with each shell's
 * syntax-only mode where one exists; for the other shells, specific strings are checked.
 */
#include "main/internal.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "main/license.hpp"
#include "shell_runner.hpp"
#include "support/device.hpp"

namespace meltova::app {
namespace {

using cli::testing::run_command;
using cli::testing::write_file;

// A deleter, so that each `FilePtr` closes its stream when it leaves scope.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string read_all(std::FILE* file) {
    // Writers leave the position at the end of the stream, so it is rewound before reading. The
    // stream is then read in 4096-byte chunks until `fread` returns 0.
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
    return text;
}

// The file is pre-filled, so a test can tell that output replaces the old contents rather than
// appending to them.
std::filesystem::path fresh_path(const std::string& name) {
    const auto path = write_file(name, "old contents that must be replaced");
    return path;
}

// Only commands visible in help appear. Hidden groups, their children and the old file contents
// must all be absent.
TEST(CliDocs, WritesMarkdownOfVisibleCommandsToTheOutputFile) {
    const auto path = fresh_path("cli.md");
    ASSERT_TRUE(run_internal(CliDocs{path.string()}).ok());
    const std::string text = read_all(path);
    EXPECT_EQ(text.rfind("# Command-Line Help for `meltova`\n", 0), 0u);
    for (const char* present : {"## `meltova call`\n", "## `meltova per-read`\n", "## `meltova bam standard`\n",
                                "## `meltova bam legacy`\n", "## `meltova convert`\n", "## `meltova view`\n",
                                "## `meltova mbias`\n", "## `meltova license`\n", "for more information.\n"}) {
        EXPECT_NE(text.find(present), std::string::npos) << present;
    }
    for (const char* absent : {"meltova ml", "train", "meltova verify", "meltova internal", "shell-completions",
                               "cli-docs", "old contents"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
}

// For "-" the text goes to the stream argument, not to a file named "-".
TEST(CliDocs, DashWritesToStandardOutput) {
    FilePtr out(std::tmpfile());
    ASSERT_TRUE(run_internal(CliDocs{"-"}, out.get()).ok());
    EXPECT_EQ(read_all(out.get()).rfind("# Command-Line Help for `meltova`\n", 0), 0u);
}

TEST(CliDocs, ReportsAnOutputThatCannotBeCreated) {
    const auto status = run_internal(CliDocs{"/nonexistent-directory/cli.md"});
    ASSERT_FALSE(status.ok());
    // The chain reads outer to inner: the action, the path, then the operating-system error with
    // its number.
    EXPECT_EQ(status.error().chain(),
              (std::vector<std::string>{"Failed to create output", "Could not create `/nonexistent-directory/cli.md`",
                                        "No such file or directory (os error 2)"}));
}

TEST(CliDocs, ReportsAFailedWriteWithThePathAsTyped) {
    const test_support::Device device(test_support::DeviceKind::Full);
    SKIP_WITHOUT_DEVICE(device);
    const auto status = run_internal(CliDocs{device.path()});
    ASSERT_FALSE(status.ok());
    // The path appears exactly as typed. Writing to the full device through "-" names the output
    // as "-".
    EXPECT_EQ(status.error().chain(), (std::vector<std::string>{"Failed to write CLI help to " + device.path(),
                                                                "No space left on device (os error 28)"}));

    FilePtr full(std::fopen(device.path().c_str(), "w"));
    ASSERT_NE(full, nullptr);
    const auto dash = run_internal(CliDocs{"-"}, full.get());
    ASSERT_FALSE(dash.ok());
    EXPECT_EQ(dash.error().message(), "Failed to write CLI help to -");
}

// Counts lines that start with `prefix`, using `rfind(prefix, 0) == 0` as the prefix test.
std::size_t count_prefixed(const std::string& text, const std::string& prefix) {
    std::size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

TEST(VcfDocs, WritesTheFieldTablesToTheOutputFileOrStandardOutput) {
    const auto path = fresh_path("vcf.md");
    ASSERT_TRUE(run_internal(VcfDocs{path.string()}).ok());
    const std::string text = read_all(path);
    EXPECT_EQ(text.rfind("# VCF Fields\n", 0), 0u);
    EXPECT_EQ(text.find("old contents"), std::string::npos);
    // 13 filters, 23 INFO and 6 FORMAT rows.
    EXPECT_EQ(count_prefixed(text, "| **`"), 13u + 23u + 6u);
    EXPECT_NE(text.find("| **`PASS`** | All filters pass |\n"), std::string::npos);
    EXPECT_NE(text.find("| **`M5mC`** | Methylation level at CpG sites | `Float` | `optional<double>` | M |\n"),
              std::string::npos);

    FilePtr out(std::tmpfile());
    ASSERT_TRUE(run_internal(VcfDocs{"-"}, out.get()).ok());
    // The text written through "-" must be byte-identical to the text written to the file.
    EXPECT_EQ(read_all(out.get()), text);
}

TEST(VcfDocs, ReportsAnOutputThatCannotBeCreatedOrWritten) {
    const auto uncreatable = run_internal(VcfDocs{"/nonexistent-directory/vcf.md"});
    ASSERT_FALSE(uncreatable.ok());
    // Only the outer message is checked for a creation failure. Write failures are checked with
    // their full chain below.
    EXPECT_EQ(uncreatable.error().message(), "Failed to create output");

    const test_support::Device device(test_support::DeviceKind::Full);
    SKIP_WITHOUT_DEVICE(device);
    const auto full_file = run_internal(VcfDocs{device.path()});
    ASSERT_FALSE(full_file.ok());
    EXPECT_EQ(full_file.error().chain(),
              (std::vector<std::string>{"Failed to generate VCF docs", "No space left on device (os error 28)"}));

    FilePtr full(std::fopen(device.path().c_str(), "w"));
    ASSERT_NE(full, nullptr);
    const auto dash = run_internal(VcfDocs{"-"}, full.get());
    ASSERT_FALSE(dash.ok());
    EXPECT_EQ(dash.error().message(), "Failed to generate VCF docs");
}

// Each script is written to a file and checked by its shell's syntax-only mode; status 0 means the
// script parses. The shells must be installed for this check.
TEST(ShellCompletions, WritesScriptsThatTheirShellsAccept) {
    const std::vector<std::pair<cli::Shell, std::string>> checks = {
        {cli::Shell::Bash, "bash -n"}, {cli::Shell::Zsh, "zsh -n"}, {cli::Shell::Fish, "fish --no-execute"}};
    for (const auto& [shell, check] : checks) {
        FilePtr out(std::tmpfile());
        ASSERT_TRUE(run_internal(ShellCompletions{shell}, out.get()).ok());
        const std::string script = read_all(out.get());
        const auto path = write_file("meltova." + std::string(cli::shell_name(shell)), script);
        // The path is wrapped in single quotes so the shell command receives it as one word.
        const auto run = run_command(check + " '" + path.string() + "'");
        EXPECT_EQ(run.status, 0) << cli::shell_name(shell) << ":\n" << run.output;
        EXPECT_NE(script.find("meltova"), std::string::npos);
    }
    // What follows a hidden command is completed where the script can do so without offering the hidden command.
    for (cli::Shell shell : {cli::Shell::Elvish, cli::Shell::PowerShell}) {
        FilePtr out(std::tmpfile());
        ASSERT_TRUE(run_internal(ShellCompletions{shell}, out.get()).ok());
        EXPECT_NE(read_all(out.get()).find("internal;shell-completions"), std::string::npos) << cli::shell_name(shell);
    }
    FilePtr nushell(std::tmpfile());
    ASSERT_TRUE(run_internal(ShellCompletions{cli::Shell::Nushell}, nushell.get()).ok());
    const std::string declarations = read_all(nushell.get());
    // Nushell declarations exist for visible commands such as `call`, but there are none under
    // `internal`.
    EXPECT_NE(declarations.find("export extern \"meltova call\""), std::string::npos);
    EXPECT_EQ(declarations.find("meltova internal"), std::string::npos);
}

TEST(License, PrintsTheLicenceTextOfTheSourceTree) {
    FilePtr out(std::tmpfile());
    ASSERT_TRUE(print_license(out.get()).ok());
    // The printed text must match the `LICENSE` file in the source directory byte for byte.
    EXPECT_EQ(read_all(out.get()), read_all(std::filesystem::path(MELTOVA_SOURCE_DIR) / "LICENSE"));
    EXPECT_EQ(std::string(kLicenseText).rfind("MIT License\n\nCopyright (c) 2026 The meltova developers\n", 0), 0u);
}

// A write to the full device fails, and the error chain ends with the operating-system error.
TEST(License, ReportsAFailedWrite) {
    const test_support::Device device(test_support::DeviceKind::Full);
    SKIP_WITHOUT_DEVICE(device);
    FilePtr full(std::fopen(device.path().c_str(), "w"));
    ASSERT_NE(full, nullptr);
    const auto status = print_license(full.get());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().chain(),
              (std::vector<std::string>{"Failed to write license text", "No space left on device (os error 28)"}));
}

}  // namespace
}  // namespace meltova::app
