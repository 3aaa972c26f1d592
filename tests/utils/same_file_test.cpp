/*
 * Tests the checks that keep a command from writing over its own inputs or writing two outputs to
 * one file. refuse_output_over_input takes outputs, each a path with an optional index family, and
 * input paths, with "-" for a standard stream. It refuses an output that is an input under any
 * spelling, link or hard link, an index htslib would find beside an input, and an output whose
 * commit would remove an input or its index. refuse_aliased_outputs refuses two named outputs that
 * are one file, or where one is an index of the other, and names both options. Most tests work in
 * a fresh mkdtemp folder and remove it at the end.
 */
#include "utils/same_file.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/command.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace meltova {
namespace {

TEST(SameFile, AnOutputIsRefusedWhenItIsAnInputUnderAnySpelling) {
    // mkdtemp replaces the XXXXXX in place, so pattern must be a writable buffer; dir gets the
    // folder it created.
    std::string pattern = (std::filesystem::temp_directory_path() / "same-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    const std::string input = (dir / "in.bam").string();
    std::ofstream(input) << "x";
    std::filesystem::create_symlink(input, dir / "link.bam");
    std::filesystem::create_symlink("link.bam", dir / "chain.bam");
    std::filesystem::create_hard_link(input, dir / "hard.bam");
    // Six spellings of one file: the plain path, one through "." and "..", a symlink, a symlink to
    // that symlink, and a hard link. Each one must be refused.
    const std::string spellings[] = {input,
                                     (dir / "." / "in.bam").string(),
                                     (dir / ".." / dir.filename() / "in.bam").string(),
                                     (dir / "link.bam").string(),
                                     (dir / "chain.bam").string(),
                                     (dir / "hard.bam").string()};
    for (const std::string& output : spellings) {
        // The refusal names the file output and not "-", so standard output beside standard input
        // is not taken as a clash.
        const Status refused = refuse_output_over_input({{"-"}, {output}}, {"-", input});
        ASSERT_FALSE(refused.ok()) << output;
        EXPECT_EQ(refused.error().message(), "Input and output are the same file `" + output + "`");
    }
    // An output under a new name in the same folder is accepted.
    EXPECT_TRUE(refuse_output_over_input({{(dir / "out.vcf").string()}, {"-"}}, {input}).ok());
    std::filesystem::remove_all(dir);
}

TEST(SameFile, AnIndexHtslibFindsBesideAnInputIsRefused) {
    std::string pattern = (std::filesystem::temp_directory_path() / "same-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    // The input through a chain of links: its indexes are looked for beside every name of the chain.
    std::filesystem::create_directory(dir / "real");
    std::filesystem::create_symlink("real/chained.bam", dir / "middle.bam");
    std::filesystem::create_symlink("middle.bam", dir / "typed.bam");
    // Each row gives the data file, an index name beside it, and, when set, a link that is used as
    // the input instead. The typed.bam rows reach real/chained.bam through middle.bam.
    const std::string cases[][3] = {
        {"in.bam", "in.bai", ""},
        {"in.bam", "in.bam.csi", ""},
        {"in.bam", "in.csi", ""},
        {"in.cram", "in.crai", ""},
        {"t.vcf.gz", "t.vcf.csi", ""},
        {"t.vcf.gz", "t.vcf.tbi", ""},
        {"ref.fa.gz", "ref.fa.gz.gzi", ""},
        {"ref.fa.gz", "ref.fa.gz.fai", ""},
        {"real/chained.bam", "middle.bai", "typed.bam"},
        {"real/chained.bam", "typed.bam.csi", "typed.bam"},
        {"real/chained.bam", "real/chained.csi", "typed.bam"},
    };
    for (const auto& [file, index, typed] : cases) {
        std::ofstream(dir / file) << "x";
        std::ofstream(dir / index) << "x";
        // A row with a link passes the outer link name, so the index must be matched beside
        // middle.bam and real/chained.bam as well.
        const std::string input = (dir / (typed.empty() ? file : typed)).string();
        const Status refused = refuse_output_over_input({{(dir / index).string()}}, {input});
        ASSERT_FALSE(refused.ok()) << index;
        EXPECT_EQ(refused.error().message(), "Input and output are the same file `" + (dir / index).string() + "`");
        // Only the index is removed each round, so one row's index is never still there when the
        // next row with the same data file is checked.
        std::filesystem::remove(dir / index);
    }
    std::filesystem::remove_all(dir);
}

TEST(SameFile, AnIndexBesideAnotherNameOfAnInputIsRefused) {
    std::string pattern = (std::filesystem::temp_directory_path() / "same-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    const auto at = [&](const std::string& name) { return (dir / name).string(); };
    std::filesystem::create_directory(dir / "real");
    std::ofstream(at("real/in.bam")) << "x";
    std::filesystem::create_hard_link(at("real/in.bam"), at("hard.bam"));
    std::filesystem::create_symlink("real/in.bam", at("soft.bam"));
    // hard.bam is a hard link and soft.bam a symlink to the input. Indexes named after either one,
    // with or without the .bam, must be refused even though the input is given by its real path.
    for (const std::string index : {"hard.bam.bai", "hard.csi", "soft.bam.bai", "soft.bai"}) {
        std::ofstream(at(index)) << "x";
        const Status refused = refuse_output_over_input({{at(index)}}, {at("real/in.bam")});
        ASSERT_FALSE(refused.ok()) << index;
        EXPECT_EQ(refused.error().message(), "Input and output are the same file `" + at(index) + "`");
        // The other name is the index up to its first dot, plus .bam; for example, hard.bam.bai
        // gives hard.bam.
        const std::string name = index.substr(0, index.find('.')) + ".bam";
        // A single section explains the link: which name the index belongs to and which input that
        // name is.
        ASSERT_EQ(refused.error().sections().size(), 1U);
        EXPECT_EQ(refused.error().sections()[0].text, "`" + at(index) + "` is the index of `" + at(name) +
                                                          "`, which is the input `" + at("real/in.bam") +
                                                          "`; choose another output path");
    }
    std::filesystem::remove_all(dir);
}

// The family of an input is the format htslib finds in it: a BAM file has no tabix index.
TEST(SameFile, AnInputsIndexesAreThoseOfItsFormat) {
    const test_support::TempDir dir;
    test_support::write_file(dir.file("in.sam"), "@HD\tVN:1.6\n@SQ\tSN:chr1\tLN:60\n");
    // samtools must be on the path and exit with 0. The BAM it writes gives htslib real content to
    // detect the format from.
    ASSERT_EQ(test_support::run_command("samtools view -b -o '" + dir.file("in.bam").string() + "' '" +
                                        dir.file("in.sam").string() + "'")
                  .status,
              0);
    // Tabix, CRAM and FASTA index names are not BAM indexes, so each one is accepted as an output.
    for (const std::string index : {"in.tbi", "in.bam.crai", "in.bam.fai"}) {
        test_support::write_file(dir.file(index), "x");
        EXPECT_TRUE(refuse_output_over_input({{dir.file(index).string()}}, {dir.file("in.bam").string()}).ok())
            << index;
    }
    // in.bai is the BAM index of in.bam by its stem, so it is refused.
    test_support::write_file(dir.file("in.bai"), "x");
    EXPECT_FALSE(refuse_output_over_input({{dir.file("in.bai").string()}}, {dir.file("in.bam").string()}).ok());
}

TEST(SameFile, AnOutputWhoseCommitWouldRemoveAnInputOrItsIndexIsRefused) {
    std::string pattern = (std::filesystem::temp_directory_path() / "same-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    const auto at = [&](const std::string& name) { return (dir / name).string(); };
    // Before the run: an input with its index, an input with no extension and its .bai, and
    // calls.bam.csi, which is later given as an input itself.
    for (const std::string name : {"in.bam", "in.bam.bai", "sample", "sample.bai", "calls.bam.csi"}) {
        std::ofstream(at(name)) << "x";
    }
    std::filesystem::create_directory(dir / "other");
    // in.bam.bam is a dangling link into other. The final listing of other shows that the checks
    // created nothing through it.
    std::filesystem::create_symlink("other/out.bam", dir / "in.bam.bam");
    // `hard.bam` is the input `in.bam` under another name, with an index of its own.
    std::filesystem::create_hard_link(at("in.bam"), at("hard.bam"));
    std::ofstream(at("hard.bam.bai")) << "x";
    for (const std::string name : {"c.bam", "c.csi"}) std::ofstream(at(name)) << "x";
    struct Case {
        std::string output;
        IndexFamily family;
        std::vector<std::string> inputs;
        // The exact outermost message expected, or empty when the output is accepted.
        std::string refusal;  // empty when accepted
    };
    // Traces: writing in.bam.bam as BAM would remove the .bai of its stem in.bam, which is the
    // input's index. sample.bam's stem gives sample.bai. calls.bam would remove calls.bam.csi,
    // which is itself an input. Output c would remove c.csi, the index of the input c.bam.
    // hard.bam.bai belongs to the hard link hard.bam. A None family removes no indexes. None of
    // the tabix names for in.bam.vcf.gz is an input's index. "-" removes nothing.
    const Case cases[] = {
        {at("in.bam.bam"),
         IndexFamily::Bam,
         {at("in.bam")},
         "Writing `" + at("in.bam.bam") + "` would remove `" + at("in.bam.bai") + "`, the index of the input `" +
             at("in.bam") + "`"},
        {at("sample.bam"),
         IndexFamily::Bam,
         {at("sample")},
         "Writing `" + at("sample.bam") + "` would remove `" + at("sample.bai") + "`, the index of the input `" +
             at("sample") + "`"},
        {at("calls.bam"),
         IndexFamily::Bam,
         {at("in.bam"), at("calls.bam.csi")},
         "Writing `" + at("calls.bam") + "` would remove `" + at("calls.bam.csi") + "`, the input `" +
             at("calls.bam.csi") + "`"},
        {at("hard.bam.bam"),
         IndexFamily::Bam,
         {at("in.bam")},
         "Writing `" + at("hard.bam.bam") + "` would remove `" + at("hard.bam.bai") + "`, the index of `" +
             at("hard.bam") + "`, which is the input `" + at("in.bam") + "`"},
        {at("c"),
         IndexFamily::Bam,
         {at("c.bam")},
         "Writing `" + at("c") + "` would remove `" + at("c.csi") + "`, the index of the input `" + at("c.bam") + "`"},
        {at("sample.bam"), IndexFamily::None, {at("sample")}, ""},
        {at("in.bam.vcf.gz"), IndexFamily::Tabix, {at("in.bam")}, ""},
        {"-", IndexFamily::Bam, {at("sample")}, ""},
    };
    for (const Case& test : cases) {
        const Status checked = refuse_output_over_input({{test.output, test.family}}, test.inputs);
        EXPECT_EQ(checked.ok() ? "" : checked.error().message(), test.refusal) << test.output;
    }
    // other must still be empty, so following the link to check it did not create the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "other"), {}), 0);
    std::filesystem::remove_all(dir);
}

TEST(SameFile, OutputsThatAreOneFileOrAnIndexOfAnotherAreRefused) {
    std::string pattern = (std::filesystem::temp_directory_path() / "same-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    // The setup gives a folder link to sub, a dangling link, a link to a missing file in sub, and
    // a two-step chain that ends in sub.
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink("sub", dir / "folder-link");
    std::filesystem::create_symlink("x.vcf.gz", dir / "dangling.vcf.gz");
    std::filesystem::create_symlink("sub/y.vcf.gz", dir / "linked.vcf.gz");
    std::filesystem::create_symlink("middle.vcf.gz", dir / "chain.vcf.gz");
    std::filesystem::create_symlink("sub/z.vcf.gz", dir / "middle.vcf.gz");
    const auto at = [&](const std::string& name) { return (dir / name).string(); };
    struct Case {
        std::string first;
        IndexFamily family;
        std::string second;
        bool refused;
    };
    // The refused pairs are a dangling link and its target, one file reached through a folder link
    // or through ".." and ".", and a tabix output with its .csi or .tbi, under the full name or
    // the stem (x.vcf.csi). Also refused: a BAM output with x.bai, and an index beside a link name
    // or beside a middle name of a chain. Accepted: BCF with a .tbi name, a plain VCF with no
    // family, two separate files, and two standard outputs.
    const Case cases[] = {
        {at("x.vcf.gz"), IndexFamily::Tabix, at("dangling.vcf.gz"), true},
        {at("sub/x.bed"), IndexFamily::None, at("folder-link/x.bed"), true},
        {at("sub/x.bed"), IndexFamily::None, at("sub/../sub/./x.bed"), true},
        {at("x.vcf.gz"), IndexFamily::Tabix, at("x.vcf.gz.csi"), true},
        {at("dangling.vcf.gz"), IndexFamily::Tabix, at("x.vcf.gz.tbi"), true},
        {at("x.bam"), IndexFamily::Bam, at("x.bai"), true},
        {at("linked.vcf.gz"), IndexFamily::Tabix, at("linked.vcf.gz.tbi"), true},
        {at("x.vcf.gz"), IndexFamily::Tabix, at("x.vcf.csi"), true},
        {at("chain.vcf.gz"), IndexFamily::Tabix, at("middle.vcf.tbi"), true},
        {at("x.bcf"), IndexFamily::Bcf, at("x.bcf.tbi"), false},
        {at("x.vcf"), IndexFamily::None, at("x.vcf.tbi"), false},
        {at("x.vcf.gz"), IndexFamily::Tabix, at("y.vcf.gz"), false},
        {"-", IndexFamily::None, "-", false},
    };
    for (const Case& test : cases) {
        // Only the first output carries an index family. The option names are what the refusal
        // message must quote.
        const NamedOutput outputs[] = {{"--first", {test.first, test.family}}, {"--second", {test.second}}};
        const Status checked = refuse_aliased_outputs(outputs);
        EXPECT_EQ(!checked.ok(), test.refused) << test.first << " " << test.second;
        if (!checked.ok()) {
            EXPECT_NE(checked.error().message().find("'--first'"), std::string::npos) << checked.error().message();
            EXPECT_NE(checked.error().message().find("'--second'"), std::string::npos) << checked.error().message();
        }
    }
    // No case may create x.vcf.gz, so resolving the dangling link left the target absent.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.vcf.gz"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace meltova
