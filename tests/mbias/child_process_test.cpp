/*
 * Checks how child processes are started and how their end is reported. ExitStatus turns a raw
 * wait status into a success flag and a readable text. run_child starts a program with the given
 * arguments and waits for it. It then returns that status, or the system error that kept the
 * program from starting.
 */
#include "mbias/child_process.hpp"

#include <csignal>

#include <gtest/gtest.h>

#include "stand_ins.hpp"
#include "support/temp_dir.hpp"

namespace meltova::mbias {
namespace {

TEST(ExitStatus, NamesTheCodeOrTheSignal) {
    // Wait statuses as Linux encodes them: the exit code in the second byte, the signal in the low seven bits and
    // the core flag in bit 7.
    const struct {
        int wait_status;
        bool success;
        std::string text;
    } cases[] = {
        {0, true, "exit status: 0"},
        {3 << 8, false, "exit status: 3"},
        {255 << 8, false, "exit status: 255"},
        {SIGKILL, false, "signal: 9 (SIGKILL)"},
        {SIGABRT | 0x80, false, "signal: 6 (SIGABRT) (core dumped)"},
        {SIGRTMIN + 3, false, "signal: " + std::to_string(SIGRTMIN + 3)},
    };
    // Worked example: 3 << 8 is 768, which must read back as exit code 3. SIGABRT | 0x80 is 6 +
    // 128 = 134, which must show the signal and the core flag. SIGRTMIN + 3 is expected as a bare
    // number with no name in parentheses.
    for (const auto& c : cases) {
        const ExitStatus status(c.wait_status);
        EXPECT_EQ(status.success(), c.success) << c.text;
        EXPECT_EQ(status.to_string(), c.text);
    }
}

TEST(RunChild, PassesTheArgumentsAndReportsHowTheChildEnded) {
    const test_support::TempDir dir;
    testing::write_recorder(dir.file("child"), dir.file("args"), 3);
    // The argument with a space and the empty argument must reach the child as separate, unchanged
    // arguments. An exit code of 3 still comes back as an ok result, because a nonzero exit is
    // reported as a status and not as an error.
    auto status = run_child(dir.file("child").string(), {"-p", "bed", "a b.bed", ""});
    ASSERT_TRUE(status.ok()) << status.error().one_line();
    EXPECT_EQ(status->to_string(), "exit status: 3");
    EXPECT_EQ(testing::recorded_arguments(dir.file("args")), (std::vector<std::string>{"-p", "bed", "a b.bed", ""}));

    // $$ is the shell's own process id, so the shell kills itself with signal 9.
    auto killed = run_child("sh", {"-c", "kill -9 $$"});
    ASSERT_TRUE(killed.ok()) << killed.error().one_line();
    EXPECT_FALSE(killed->success());
    EXPECT_EQ(killed->to_string(), "signal: 9 (SIGKILL)");

    // "true" and "sh" are bare names, so run_child must look programs up on PATH.
    auto found = run_child("true", {});
    ASSERT_TRUE(found.ok()) << found.error().one_line();
    EXPECT_TRUE(found->success());
}

TEST(RunChild, ReportsTheSystemErrorWhenTheProgramCannotStart) {
    const test_support::TempDir dir;
    // A script whose interpreter is missing fails at exec with ENOENT, so its message is the same
    // os error 2 as a missing file.
    testing::write_executable(dir.file("no-interpreter"), "#!/nonexistent/interpreter\n");
    std::filesystem::path not_executable = dir.file("not-executable");
    testing::write_recorder(not_executable, dir.file("args"));
    // Removing the owner's execute bit makes exec fail with EACCES, os error 13.
    std::filesystem::permissions(not_executable, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::remove);
    const struct {
        std::string program;
        std::string message;
    } cases[] = {
        {"meltova-no-such-program", "No such file or directory (os error 2)"},
        {dir.file("missing").string(), "No such file or directory (os error 2)"},
        {dir.file("no-interpreter").string(), "No such file or directory (os error 2)"},
        {not_executable.string(), "Permission denied (os error 13)"},
    };
    for (const auto& c : cases) {
        auto status = run_child(c.program, {});
        ASSERT_FALSE(status.ok()) << c.program;
        EXPECT_EQ(status.error().one_line(), c.message) << c.program;
    }
}

}  // namespace
}  // namespace meltova::mbias
