/*
 * Tests StagedOutput, which writes a file under a hidden name in the target's folder and renames
 * it and its companion indexes into place only on commit. create picks the staging path by
 * following links to the real target. Standard output, devices, FIFOs and descriptor links are
 * written in place instead. A commit removes the earlier version's indexes for the output's family
 * beside each name of a link chain, and commit_outputs checks every output before renaming any.
 * Dropping an object, assigning over it, or a terminating signal removes its temporaries.
 * check_output_limits and check_output_writable report what create would refuse without creating
 * anything.
 */
#include "utils/staged_output.hpp"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/deep_folder.hpp"
#include "support/device.hpp"

namespace meltova {
namespace {

// Each test gets a fresh mkdtemp folder that the destructor removes with all its contents. names
// lists the entries sorted, so folder contents can be compared as vectors.
class StagedOutputTest : public ::testing::Test {
  protected:
    StagedOutputTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "staged-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
    }
    ~StagedOutputTest() override { std::filesystem::remove_all(dir_); }

    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path dir_;
};

TEST_F(StagedOutputTest, RenamesTheDataAndItsCompanionsOnlyOnCommit) {
    write(file("out.bed.gz"), "old");
    // The staged path is in the target's own folder and ends with the target name, so the commit
    // is a rename within one folder and the old content stays readable until then.
    auto staged = StagedOutput::create(file("out.bed.gz"));
    ASSERT_TRUE(staged.ok()) << staged.error().one_line();
    EXPECT_TRUE(staged->staged());
    EXPECT_EQ(std::filesystem::path(staged->path()).parent_path(), dir_);
    EXPECT_TRUE(staged->path().ends_with("out.bed.gz"));
    write(staged->path(), "new");
    // companion gives an optional path. For a staged output it is the staged path plus the suffix,
    // and the commit renames it to the target name plus the suffix.
    auto index = staged->companion(".tbi");
    ASSERT_TRUE(index.ok() && index->has_value());
    EXPECT_EQ(**index, staged->path() + ".tbi");
    write(**index, "index");
    EXPECT_EQ(read(file("out.bed.gz")), "old");
    ASSERT_TRUE(staged->commit().ok());
    // Only the final names remain after the commit, with no temporaries left.
    EXPECT_EQ(names(), (std::vector<std::string>{"out.bed.gz", "out.bed.gz.tbi"}));
    EXPECT_EQ(read(file("out.bed.gz")), "new");
    EXPECT_EQ(read(file("out.bed.gz.tbi")), "index");
}

// moved takes over a.vcf's data and .csi temporaries. Assigning b.vcf's object over it removes
// those, leaving b.vcf's one temporary until the scope ends and removes it too.
TEST_F(StagedOutputTest, RemovesItsTemporaryFilesWhenDroppedOrMovedOver) {
    {
        auto staged = StagedOutput::create(file("a.vcf"));
        ASSERT_TRUE(staged.ok());
        write(staged->path(), "partial");
        write(**staged->companion(".csi"), "partial");
        StagedOutput moved = std::move(*staged);
        auto other = StagedOutput::create(file("b.vcf"));
        ASSERT_TRUE(other.ok());
        write(other->path(), "partial");
        moved = std::move(*other);
        EXPECT_EQ(names().size(), 1U);
    }
    EXPECT_EQ(names(), std::vector<std::string>());
}

TEST_F(StagedOutputTest, WritesStandardOutputAndSpecialFilesDirectly) {
    const test_support::Device null(test_support::DeviceKind::Null);
    // The test is skipped when the null device cannot be opened. "-" and the device are not
    // staged, and their commit succeeds without renaming.
    SKIP_WITHOUT_DEVICE(null);
    for (const std::string& path : {std::string("-"), null.path()}) {
        auto staged = StagedOutput::create(path);
        ASSERT_TRUE(staged.ok());
        EXPECT_FALSE(staged->staged());
        EXPECT_EQ(staged->path(), path);
        EXPECT_TRUE(staged->commit().ok());
    }
}

TEST_F(StagedOutputTest, ACommitThatCannotRenameFails) {
    // Nothing is written to the staged path, so the rename finds no file. The chain puts the move
    // message outermost and the rename failure beneath it.
    auto staged = StagedOutput::create(file("never-written.vcf"));
    ASSERT_TRUE(staged.ok());
    const Status committed = staged->commit();
    ASSERT_FALSE(committed.ok());
    const std::vector<std::string> chain = committed.error().chain();
    ASSERT_GE(chain.size(), 2U);
    EXPECT_EQ(chain[0], "Could not move the new `" + file("never-written.vcf") + "` into place");
    EXPECT_TRUE(chain[1].starts_with("Could not rename")) << committed.error().one_line();
}

TEST_F(StagedOutputTest, ACommitRemovesEveryIndexOfTheEarlierVersion) {
    struct Case {
        std::string name;
        IndexFamily family;
        // For example, ".tbi" means the run writes a new .tbi companion; empty means it writes
        // none.
        std::string written;             // the suffix of the index the run writes, or none
        // Every entry left in the folder after the commit, sorted, as name=content.
        std::vector<std::string> after;  // name=content
    };
    // Beside each output, before the run: an index of every kind under its name and under its stem.
    const Case cases[] = {
        {"out.vcf.gz",
         IndexFamily::Tabix,
         ".tbi",
         {"out.vcf.bai=old", "out.vcf.gz=new", "out.vcf.gz.bai=old", "out.vcf.gz.tbi=new"}},
        {"out.bcf",
         IndexFamily::Bcf,
         ".csi",
         {"out.bai=old", "out.bcf=new", "out.bcf.bai=old", "out.bcf.csi=new", "out.bcf.tbi=old", "out.tbi=old"}},
        {"out.bcf",
         IndexFamily::Bcf,
         "",
         {"out.bai=old", "out.bcf=new", "out.bcf.bai=old", "out.bcf.tbi=old", "out.tbi=old"}},
        {"out.bam", IndexFamily::Bam, "", {"out.bam=new", "out.bam.tbi=old", "out.tbi=old"}},
        {"out.vcf",
         IndexFamily::None,
         "",
         {"out.bai=old", "out.csi=old", "out.tbi=old", "out.vcf=new", "out.vcf.bai=old", "out.vcf.csi=old",
          "out.vcf.tbi=old"}},
    };
    for (const Case& test : cases) {
        // The stem drops the last extension: out.vcf.gz gives out.vcf and out.bcf gives out. Each
        // of .tbi, .csi and .bai is written after both.
        const std::string stem = test.name.substr(0, test.name.rfind('.'));
        write(file(test.name), "old");
        for (const char* suffix : {".tbi", ".csi", ".bai"}) {
            write(file(test.name + suffix), "old");
            write(file(stem + suffix), "old");
        }
        auto staged = StagedOutput::create(file(test.name), test.family);
        ASSERT_TRUE(staged.ok());
        write(staged->path(), "new");
        if (!test.written.empty()) write(**staged->companion(test.written), "new");
        ASSERT_TRUE(staged->commit().ok()) << test.name;
        std::vector<std::string> after;
        for (const std::string& name : names()) after.push_back(name + "=" + read(file(name)));
        // Trace for out.vcf.gz with the tabix family: .csi and .tbi are removed beside both names
        // and the new .tbi is renamed in, while .bai survives. BCF removes only .csi, BAM removes
        // .bai and .csi, and None removes nothing.
        EXPECT_EQ(after, test.after) << test.name;
        // The folder is cleared so each case starts with only its own files.
        for (const std::string& name : names()) std::filesystem::remove(file(name));
    }
}

TEST_F(StagedOutputTest, OutputsCommittedTogetherAreAllCheckedBeforeAnyIsRenamed) {
    write(file("a.vcf.gz"), "old");
    write(file("b.bed.gz"), "old");
    // A directory named like a tabix index of b.bed.gz cannot be replaced, which makes the second
    // output's commit fail.
    std::filesystem::create_directory(file("b.bed.gz.csi"));
    auto first = StagedOutput::create(file("a.vcf.gz"), IndexFamily::Tabix);
    auto second = StagedOutput::create(file("b.bed.gz"), IndexFamily::Tabix);
    ASSERT_TRUE(first.ok() && second.ok());
    write(first->path(), "new");
    write(second->path(), "new");
    const Status committed = commit_outputs({&*first, &*second});
    ASSERT_FALSE(committed.ok());
    EXPECT_EQ(
        committed.error().chain(),
        (std::vector<std::string>{"Could not move the new `" + file("b.bed.gz") + "` into place",
                                  "Could not replace `" + file("b.bed.gz.csi") + "`", "Is a directory (os error 21)"}));
    // a.vcf.gz still holds its old content, so every output was checked before the first one was
    // renamed.
    EXPECT_EQ(read(file("a.vcf.gz")), "old");
    EXPECT_EQ(read(file("b.bed.gz")), "old");
}

TEST_F(StagedOutputTest, ReplacesAnOldIndexWithTheNewOneAndKeepsTheFileMode) {
    write(file("out.vcf.gz"), "old");
    write(file("out.vcf.gz.tbi"), "old index");
    // The 0600 mode of the old file must carry over to the new one, and the old .tbi is
    // overwritten by the new index.
    std::filesystem::permissions(file("out.vcf.gz"), std::filesystem::perms(0600));
    auto staged = StagedOutput::create(file("out.vcf.gz"));
    ASSERT_TRUE(staged.ok());
    write(staged->path(), "new");
    write(**staged->companion(".tbi"), "new index");
    ASSERT_TRUE(staged->commit().ok());
    EXPECT_EQ(read(file("out.vcf.gz")), "new");
    EXPECT_EQ(read(file("out.vcf.gz.tbi")), "new index");
    EXPECT_EQ(std::filesystem::status(file("out.vcf.gz")).permissions(), std::filesystem::perms(0600));
}

TEST_F(StagedOutputTest, FollowsALinkToTheFileItNamesAndKeepsTheLink) {
    std::filesystem::create_directory(dir_ / "here");
    std::filesystem::create_directory(dir_ / "there");
    write(file("there/old.bed.gz"), "old");
    // One link to an existing file, one to a file that does not exist yet, one through another link.
    std::filesystem::create_symlink("../there/old.bed.gz", dir_ / "here/old.bed.gz");
    std::filesystem::create_symlink(dir_ / "there/new.bed.gz", dir_ / "here/new.bed.gz");
    std::filesystem::create_symlink("new.bed.gz", dir_ / "here/chained.bed.gz");
    // old.bed.gz is a relative link to an existing file. chained.bed.gz reaches a missing file
    // through new.bed.gz, an absolute link.
    for (const std::string name : {"old.bed.gz", "chained.bed.gz"}) {
        const std::filesystem::path link = dir_ / "here" / name;
        const std::filesystem::path pointed = std::filesystem::read_symlink(link);
        auto staged = StagedOutput::create(link.string());
        ASSERT_TRUE(staged.ok());
        EXPECT_TRUE(staged->staged());
        // Staging happens in the folder of the final target, so the rename replaces the target
        // while the link itself is left untouched.
        EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(staged->path()).parent_path(), dir_ / "there"))
            << name;
        write(staged->path(), "data " + name);
        write(**staged->companion(".tbi"), "index " + name);
        ASSERT_TRUE(staged->commit().ok());
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(std::filesystem::read_symlink(link), pointed);
        EXPECT_EQ(read(link.string()), "data " + name);
    }
    EXPECT_EQ(read(file("there/new.bed.gz.tbi")), "index chained.bed.gz");
    EXPECT_EQ(read(file("there/old.bed.gz.tbi")), "index old.bed.gz");
    // The index lands beside the final target and not beside the link, and no temporaries remain
    // in the top folder.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "here/old.bed.gz.tbi"));
    EXPECT_EQ(names(), (std::vector<std::string>{"here", "there"}));
}

TEST_F(StagedOutputTest, ACommitRemovesTheOldIndexesBesideEveryNameOfAChainOfLinks) {
    std::filesystem::create_directory(dir_ / "middle");
    std::filesystem::create_directory(dir_ / "there");
    std::filesystem::create_symlink("middle/mid.vcf.gz", dir_ / "link.vcf.gz");
    std::filesystem::create_symlink("../there/out.vcf.gz", dir_ / "middle/mid.vcf.gz");
    const std::vector<std::string> old = {"there/out.vcf.gz",      "there/out.vcf.gz.csi", "there/out.vcf.tbi",
                                          "middle/mid.vcf.gz.tbi", "middle/mid.vcf.csi",   "link.vcf.gz.tbi",
                                          "link.vcf.gz.csi",       "link.vcf.csi",         "middle/mid.vcf.gz.gzi"};
    for (const std::string& name : old) write(file(name), "old");
    const std::vector<std::string> links = {file("link.vcf.gz"), file("middle/mid.vcf.gz"),
                                            file("middle/../there/out.vcf.gz")};
    EXPECT_EQ(link_names(file("link.vcf.gz")).value(), links);
    std::vector<std::string> removed;
    for (const std::string& name : links) {
        // Each name loses its trailing .gz (3 bytes) and gains each suffix. For example,
        // link.vcf.gz gives link.vcf.gz.csi, link.vcf.csi, link.vcf.gz.tbi, link.vcf.tbi and
        // link.vcf.gz.gzi, which is 15 paths for the chain, in that order.
        for (const char* index : {".gz.csi", ".csi", ".gz.tbi", ".tbi", ".gz.gzi"}) {
            removed.push_back(name.substr(0, name.size() - 3) + index);
        }
    }
    EXPECT_EQ(removed_indexes(file("link.vcf.gz"), IndexFamily::Tabix).value(), removed);
    auto staged = StagedOutput::create(file("link.vcf.gz"), IndexFamily::Tabix);
    ASSERT_TRUE(staged.ok());
    write(staged->path(), "new");
    write(**staged->companion(".tbi"), "new index");
    ASSERT_TRUE(staged->commit().ok());
    EXPECT_EQ(names(), (std::vector<std::string>{"link.vcf.gz", "middle", "there"}));
    EXPECT_EQ(read(file("there/out.vcf.gz")), "new");
    EXPECT_EQ(read(file("there/out.vcf.gz.tbi")), "new index");
    // Entry 0 is the data file, which is replaced rather than removed. Every other old file, the
    // .gzi included, must be gone.
    for (std::size_t at = 1; at < old.size(); ++at) EXPECT_FALSE(std::filesystem::exists(file(old[at]))) << old[at];
}

TEST_F(StagedOutputTest, ALongNameIsStagedWithinTheFolderLimit) {
    // _PC_NAME_MAX is the longest file name this folder allows.
    const std::size_t limit = static_cast<std::size_t>(::pathconf(dir_.c_str(), _PC_NAME_MAX));
    // The longest name whose index fits, a shorter one, and one as long as the limit with no index of its own.
    for (const std::size_t length : {limit - 4, limit - 20}) {
        // length - 7 x's plus .vcf.gz makes a name of exactly length bytes. At limit - 4, the .tbi
        // name reaches the limit exactly.
        const std::string name = std::string(length - 7, 'x') + ".vcf.gz";
        auto staged = StagedOutput::create(file(name), IndexFamily::Tabix);
        ASSERT_TRUE(staged.ok()) << length << " " << staged.error().one_line();
        const std::string temporary = std::filesystem::path(staged->path()).filename().string();
        // The hidden name is shortened so that its own .tbi also fits. It keeps the .meltova-
        // start and the end of the target name.
        EXPECT_LE(temporary.size() + 4, limit);
        EXPECT_TRUE(temporary.starts_with(".meltova-") && temporary.ends_with("xxx.vcf.gz")) << temporary;
        write(staged->path(), "new");
        auto index = staged->companion(".tbi");
        ASSERT_TRUE(index.ok()) << index.error().one_line();
        write(**index, "new index");
        ASSERT_TRUE(staged->commit().ok());
        EXPECT_EQ(names(), (std::vector<std::string>{name, name + ".tbi"}));
        std::filesystem::remove(file(name));
        std::filesystem::remove(file(name + ".tbi"));
    }
    // A BAM name at the limit: a .bai or .csi beside it would be too long to exist, so the commit
    // must not fail while looking for one.
    const std::string bam = std::string(limit - 4, 'x') + ".bam";
    write(file(bam), "old");
    auto whole = StagedOutput::create(file(bam), IndexFamily::Bam);
    ASSERT_TRUE(whole.ok());
    write(whole->path(), "new");
    ASSERT_TRUE(whole->commit().ok()) << "old index names too long to exist are not there to remove";
    EXPECT_EQ(read(file(bam)), "new");
    std::filesystem::remove(file(bam));

    // limit - 3 bytes plus .tbi is one byte over the limit. create succeeds, but companion fails
    // with errno 36.
    const std::string indexed = std::string(limit - 3, 'x');
    auto staged = StagedOutput::create(file(indexed), IndexFamily::Tabix);
    ASSERT_TRUE(staged.ok());
    auto index = staged->companion(".tbi");
    ASSERT_FALSE(index.ok());
    EXPECT_EQ(index.error().chain(), (std::vector<std::string>{"Could not create the index `" + file(indexed) + ".tbi`",
                                                               "File name too long (os error 36)"}));
    // A name one byte over the limit fails at create itself, and the folder is left empty.
    auto refused = StagedOutput::create(file(std::string(limit + 1, 'x')));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().root_cause(), "File name too long (os error 36)");
    EXPECT_EQ(names(), std::vector<std::string>());
}

TEST_F(StagedOutputTest, APathNearThePathLimitIsStagedWithItsTemporaryShortenedToFit) {
    // _PC_PATH_MAX counts the terminating null byte, so the longest usable path is one byte
    // shorter.
    const std::size_t longest = static_cast<std::size_t>(::pathconf(dir_.c_str(), _PC_PATH_MAX)) - 1;
    // Paths of 4,085 bytes, and one whose index takes the last bytes the path limit allows; names long and short.
    for (const auto& [length, name_length] : {std::pair{longest - 10, 200}, {longest - 10, 30}, {longest - 4, 40}}) {
        const std::filesystem::path nest = dir_ / "nest";
        std::filesystem::create_directory(nest);
        // The folder length, plus a slash, plus name_length gives exactly length bytes, as the
        // assert confirms.
        const std::filesystem::path folder =
            test_support::make_deep_folder(nest, length - static_cast<std::size_t>(name_length) - 1);
        const std::string name = std::string(static_cast<std::size_t>(name_length) - 7, 'x') + ".vcf.gz";
        const std::string path = (folder / name).string();
        ASSERT_EQ(path.size(), length);
        auto staged = StagedOutput::create(path, IndexFamily::Tabix);
        ASSERT_TRUE(staged.ok()) << length << " " << name_length << " " << staged.error().one_line();
        const std::filesystem::path temporary(staged->path());
        EXPECT_EQ(temporary.parent_path(), folder);
        EXPECT_LE(staged->path().size() + 4, longest) << "room for the index and for a \"./\" before it";
        const std::string hidden = temporary.filename().string();
        // end is everything after the first dot past the leading one. It must be a nonempty tail
        // of the target name, so the extension survives the shortening.
        const std::string end = hidden.substr(hidden.find('.', 1) + 1);
        EXPECT_TRUE(hidden.starts_with(".meltova-") && !end.empty() && name.ends_with(end)) << hidden;
        write(staged->path(), "new");
        auto index = staged->companion(".tbi");
        ASSERT_TRUE(index.ok()) << index.error().one_line();
        write(**index, "new index");
        ASSERT_TRUE(staged->commit().ok());
        EXPECT_EQ(read(path), "new");
        EXPECT_EQ(read(path + ".tbi"), "new index");
        std::filesystem::remove_all(nest);
    }
}

// Each case goes through check_output_limits and through create followed by companion. The two
// must agree: both succeed, or both give the same two-entry chain and the same single note. The
// final listing must equal the one taken before, so neither created anything.
TEST_F(StagedOutputTest, OutputLimitsAreCheckedAsCreateChecksThemWithoutCreatingAnything) {
    const std::size_t names_at_most = static_cast<std::size_t>(::pathconf(dir_.c_str(), _PC_NAME_MAX));
    const std::size_t longest = static_cast<std::size_t>(::pathconf(dir_.c_str(), _PC_PATH_MAX)) - 1;
    const auto named = [this](std::size_t length, const std::string& extension) {
        return file(std::string(length - extension.size(), 'x') + extension);
    };
    const auto too_long_name = [this, names_at_most](const std::string& folder, const std::string& name) {
        return fmt::format("A file name in `{}` has at most {} bytes; `{}` has {}", folder, names_at_most, name,
                           name.size());
    };
    const auto too_long_path = [longest](const std::string& path) {
        return fmt::format("A path has at most {} bytes; `{}` has {}", longest, path, path.size());
    };
    const std::string dir = dir_.string();
    // near_limit is 40 bytes short of the path limit. A 39-byte name plus the slash fits exactly,
    // a 40-byte name is one byte over, and a 36-byte name plus .tbi is one byte over.
    const std::filesystem::path near_limit = test_support::make_deep_folder(dir_, longest - 40);
    const std::string missing = std::string(names_at_most + 1, 'm');  // a folder yet to be made
    // A folder that leaves no room for the hidden names of the commit, though a short name still fits in it.
    std::filesystem::create_directory(dir_ / "deep");
    // At 20 bytes short of the limit, x.json plus the slash still fits as a path, but the longer
    // hidden names do not.
    const std::filesystem::path too_deep = test_support::make_deep_folder(dir_ / "deep", longest - 20);
    const std::string no_room = fmt::format(
        "A file name in `{}` has at most {} bytes and a path at most {}: too few for the hidden names under which "
        "files are written or kept there",
        too_deep.string(), names_at_most, longest);
    write(file("target.vcf.gz"), "old");
    // With no family, the link is staged at its target in dir_ and fits. With the tabix family,
    // the old indexes beside the link make the too_deep folder matter.
    std::filesystem::create_symlink(file("target.vcf.gz"), too_deep / "l.vcf.gz");
    const std::vector<std::string> before = names();

    struct Case {
        std::string path;
        IndexFamily family;
        std::string index;    // the suffix of the index written beside it; empty for none
        std::string refused;  // the outermost message; empty when the output fits
        std::string note;
    };
    const std::string at_limit = (near_limit / std::string(39, 'x')).string();
    const std::string past_limit = (near_limit / std::string(40, 'x')).string();
    const std::string index_past_limit = (near_limit / std::string(36, 'x')).string();
    const std::string link = (too_deep / "l.vcf.gz").string();
    const std::vector<Case> cases = {
        {named(names_at_most, ".json"), IndexFamily::None, "", "", ""},
        {named(names_at_most - 4, ".vcf.gz"), IndexFamily::Tabix, ".tbi", "", ""},
        {at_limit, IndexFamily::None, "", "", ""},
        {"-", IndexFamily::Tabix, ".tbi", "", ""},
        {link, IndexFamily::None, "", "", ""},
        {named(names_at_most + 1, ".json"), IndexFamily::None, "", "Could not create `{}`",
         too_long_name(dir, std::string(names_at_most - 4, 'x') + ".json")},
        {named(names_at_most - 3, ".vcf.gz"), IndexFamily::Tabix, ".tbi", "Could not create the index `{}.tbi`",
         too_long_name(dir, std::string(names_at_most - 10, 'x') + ".vcf.gz.tbi")},
        {(dir_ / missing / "model.mpk.lz4").string(), IndexFamily::None, "", "Could not create `{}`",
         too_long_name(dir, missing)},
        {past_limit, IndexFamily::None, "", "Could not create `{}`", too_long_path(past_limit)},
        {index_past_limit, IndexFamily::Tabix, ".tbi", "Could not create the index `{}.tbi`",
         too_long_path(index_past_limit + ".tbi")},
        {(too_deep / "x.json").string(), IndexFamily::None, "", "Could not create `{}`", no_room},
        // The old indexes beside a link are kept beside it during the commit.
        {link, IndexFamily::Tabix, "", "Could not create `{}`", no_room},
    };
    for (std::size_t number = 0; number < cases.size(); ++number) {
        SCOPED_TRACE(number);
        const Case& output = cases[number];
        Status checked = check_output_limits(output.path, output.family, output.index);
        Status created = success();
        if (auto staged = StagedOutput::create(output.path, output.family); !staged.ok()) {
            created = std::move(staged).error();
        } else if (!output.index.empty()) {
            if (auto index = staged->companion(output.index); !index.ok()) created = std::move(index).error();
        }
        if (output.refused.empty()) {
            EXPECT_TRUE(checked.ok()) << checked.error().one_line();
            EXPECT_TRUE(created.ok()) << created.error().one_line();
            continue;
        }
        // fmt::runtime lets the pattern come from the case. The root cause in every refused case
        // is errno 36.
        const std::vector<std::string> chain = {fmt::format(fmt::runtime(output.refused), output.path),
                                                "File name too long (os error 36)"};
        for (const Status* status : {&checked, &created}) {
            ASSERT_FALSE(status->ok());
            EXPECT_EQ(status->error().chain(), chain);
            ASSERT_EQ(status->error().sections().size(), 1U);
            EXPECT_EQ(status->error().sections()[0].text, output.note);
        }
    }
    EXPECT_EQ(names(), before);
}

TEST_F(StagedOutputTest, WritesAFifoAndADescriptorLinkInPlaceWithoutCompanions) {
    // A FIFO and a link to this process's descriptor 1 are written in place. companion yields no
    // path for them, and the commit leaves both entries as they were.
    ASSERT_EQ(::mkfifo(file("pipe.vcf.gz").c_str(), 0600), 0);
    std::filesystem::create_symlink("/proc/self/fd/1", dir_ / "stdout.vcf.gz");
    for (const std::string& path : {file("pipe.vcf.gz"), file("stdout.vcf.gz")}) {
        auto staged = StagedOutput::create(path);
        ASSERT_TRUE(staged.ok());
        EXPECT_EQ(staged->mode(), StagedOutput::Mode::InPlace) << path;
        EXPECT_EQ(staged->path(), path);
        auto index = staged->companion(".tbi");
        ASSERT_TRUE(index.ok());
        EXPECT_FALSE(index->has_value());
        EXPECT_TRUE(staged->commit().ok());
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"pipe.vcf.gz", "stdout.vcf.gz"}));
}

TEST_F(StagedOutputTest, ALoopOfLinksIsReported) {
    std::filesystem::create_symlink("b", dir_ / "a");
    std::filesystem::create_symlink("a", dir_ / "b");
    // a and b point at each other, so following the links fails and create reports it.
    auto staged = StagedOutput::create(file("a"));
    ASSERT_FALSE(staged.ok());
    EXPECT_EQ(staged.error().message(), "Could not follow the links of `" + file("a") + "`");
}

TEST_F(StagedOutputTest, TerminatingSignalsRemoveTheTemporaryFiles) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        // A signal this process was started with ignored stays ignored.
        struct sigaction current {};
        ASSERT_EQ(::sigaction(signal_number, nullptr, &current), 0);
        if (current.sa_handler == SIG_IGN) continue;
        // Each signal runs in a forked child so that its default action can end that process. Core
        // dumps are turned off so no core file is written.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            auto staged = StagedOutput::create(file("out.bcf"));
            // Exit code 2 marks a setup failure, and 3 marks a signal that did not end the child;
            // either one fails the WIFSIGNALED check.
            if (!staged.ok()) std::_Exit(2);
            write(staged->path(), "partial");
            if (!staged->companion(".csi").ok()) std::_Exit(2);
            write(staged->path() + ".csi", "partial");
            ::raise(signal_number);
            std::_Exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << signal_number << " " << status;
        EXPECT_EQ(WTERMSIG(status), signal_number);
        // The data temporary and its .csi must have been removed before the signal ended the
        // child.
        EXPECT_EQ(names(), std::vector<std::string>()) << signal_number;
    }
}

TEST_F(StagedOutputTest, AWritableOutputIsCheckedAtItsNearestExistingFolder) {
    // a/b does not exist, so the check applies to dir_, the nearest folder that does.
    EXPECT_TRUE(check_output_writable(file("a/b/model.mpk.lz4")).ok());
    EXPECT_TRUE(check_output_writable("-").ok());
    write(file("plain"), "x");
    // plain is a file, so the walk up from plain/sub stops there with ENOTDIR, and nothing is
    // created.
    const Status blocked = check_output_writable(file("plain/sub/model.mpk.lz4"));
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().chain(),
              (std::vector<std::string>{"Could not write to the folder `" + file("plain") + "`",
                                        "Not a directory (os error 20)"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"plain"}));
}

}  // namespace
}  // namespace meltova
