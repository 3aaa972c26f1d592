/*
 * Exercises FileTransaction on a folder. Steps are recorded through keep, remove and rename. Then
 * finish makes them permanent, or roll_back restores the earlier folder; the destructor of an
 * unfinished transaction also rolls back. The replace helper plays a commit's sequence, and state
 * snapshots the folder so each test compares whole contents before and after.
 */
#include "utils/file_transaction.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace meltova {
namespace {

using test_support::TempDir;

// Each file of the folder as "name=content", sorted.
std::vector<std::string> state(const TempDir& dir) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        files.push_back(entry.path().filename().string() + "=" + test_support::read_file(entry.path()));
    }
    // directory_iterator yields entries in no set order, so sorting makes snapshots comparable.
    std::sort(files.begin(), files.end());
    return files;
}

// Replaces `out` with `new.tmp`, removes its old index `out.csi` and renames `new.tmp.tbi` over `out.tbi`, as a
// commit does; `break_at` names a step that fails (its source or target missing), or none.
Status replace(const TempDir& dir, FileTransaction& transaction, const std::string& break_at) {
    const auto at = [&](const std::string& name) { return dir.file(name).string(); };
    // Every name is kept before it is touched. The case with no old files shows keep accepts a
    // missing source, since the failure must still come from the later rename.
    for (const std::string name : {"out", "out.csi", "out.tbi"}) MELTOVA_TRY(transaction.keep(at(name), at(".k-" + name)));
    MELTOVA_TRY(transaction.remove(at("out.csi")));
    MELTOVA_TRY(transaction.rename(at("new.tmp"), at("out")));
    // With break_at "index" the source is missing, so this last step fails after out.csi is
    // already gone and new.tmp already sits at out.
    MELTOVA_TRY(transaction.rename(at(break_at == "index" ? "missing.tbi" : "new.tmp.tbi"), at("out.tbi")));
    return success();
}

TEST(FileTransaction, FinishedKeepsTheNewFilesAndNoKeptOne) {
    const TempDir dir;
    for (const std::string name : {"out", "out.csi", "out.tbi"}) test_support::write_file(dir.file(name), "old");
    for (const std::string name : {"new.tmp", "new.tmp.tbi"}) test_support::write_file(dir.file(name), "new");
    FileTransaction transaction;
    ASSERT_TRUE(replace(dir, transaction, "").ok());
    transaction.finish();
    // out.tbi sorts before out because '.' comes before '=' in the snapshot strings; out.csi and
    // every .k- copy are gone.
    EXPECT_EQ(state(dir), (std::vector<std::string>{"out.tbi=new", "out=new"}));
}

TEST(FileTransaction, AFailedStepPutsEveryOldFileBackAndRemovesTheNewOnes) {
    struct Case {
        std::vector<std::string> old;  // the files there before
    };
    const Case cases[] = {
        {{"out", "out.csi", "out.tbi"}},
        {{"out"}},
        {{}},
    };
    for (const Case& test : cases) {
        const TempDir dir;
        for (const std::string& name : test.old) test_support::write_file(dir.file(name), "old");
        test_support::write_file(dir.file("new.tmp"), "new");
        const std::vector<std::string> before = state(dir);
        FileTransaction transaction;
        const Status replaced = replace(dir, transaction, "index");
        ASSERT_FALSE(replaced.ok());
        EXPECT_TRUE(replaced.error().chain().front().starts_with("Could not rename")) << replaced.error().one_line();
        ASSERT_TRUE(transaction.roll_back().ok());
        std::vector<std::string> expected = before;
        // roll_back removes the renamed new file instead of putting it back at new.tmp, so only
        // that entry leaves the snapshot.
        std::erase(expected, "new.tmp=new");
        EXPECT_EQ(state(dir), expected) << test.old.size();
    }
}

TEST(FileTransaction, AnUnfinishedTransactionRollsBack) {
    const TempDir dir;
    test_support::write_file(dir.file("out"), "old");
    test_support::write_file(dir.file("new.tmp"), "new");
    {
        // Leaving this scope without finish or roll_back must undo the rename and restore out from
        // its kept copy.
        FileTransaction transaction;
        ASSERT_TRUE(transaction.keep(dir.file("out").string(), dir.file(".k-out").string()).ok());
        ASSERT_TRUE(transaction.rename(dir.file("new.tmp").string(), dir.file("out").string()).ok());
    }
    EXPECT_EQ(state(dir), (std::vector<std::string>{"out=old"}));
}

}  // namespace
}  // namespace meltova
