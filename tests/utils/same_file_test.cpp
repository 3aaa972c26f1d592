#include "utils/same_file.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace meltova {
namespace {

TEST(SameFile, AnOutputIsRefusedWhenItIsAnInputUnderAnySpelling) {
    std::string pattern = (std::filesystem::temp_directory_path() / "same-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    const std::string input = (dir / "in.bam").string();
    std::ofstream(input) << "x";
    std::filesystem::create_symlink(input, dir / "link.bam");
    const std::string spellings[] = {input, (dir / "." / "in.bam").string(),
                                     (dir / ".." / dir.filename() / "in.bam").string(), (dir / "link.bam").string()};
    for (const std::string& output : spellings) {
        const Status refused = refuse_output_over_input({{"-"}, {output}}, {"-", input});
        ASSERT_FALSE(refused.ok()) << output;
        EXPECT_EQ(refused.error().message(), "Input and output are the same file `" + output + "`");
    }
    EXPECT_TRUE(refuse_output_over_input({{(dir / "out.vcf").string()}, {"-"}}, {input}).ok());
    std::filesystem::remove_all(dir);
}

TEST(SameFile, AnIndexHtslibFindsBesideAnInputIsRefused) {
    std::string pattern = (std::filesystem::temp_directory_path() / "same-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    const std::string cases[][2] = {
        {"in.bam", "in.bai"},           {"in.bam", "in.bam.csi"},       {"in.cram", "in.crai"},
        {"ref.fa.gz", "ref.fa.gz.gzi"}, {"ref.fa.gz", "ref.fa.gz.fai"},
    };
    for (const auto& [input, index] : cases) {
        std::ofstream(dir / input) << "x";
        std::ofstream(dir / index) << "x";
        const Status refused = refuse_output_over_input({{(dir / index).string()}}, {(dir / input).string()});
        ASSERT_FALSE(refused.ok()) << index;
        EXPECT_EQ(refused.error().message(), "Input and output are the same file `" + (dir / index).string() + "`");
    }
    std::filesystem::remove_all(dir);
}

TEST(SameFile, AnOutputWhoseCommitWouldRemoveAnInputOrItsIndexIsRefused) {
    std::string pattern = (std::filesystem::temp_directory_path() / "same-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    const auto at = [&](const std::string& name) { return (dir / name).string(); };
    for (const std::string name : {"in.bam", "in.bam.bai", "sample", "sample.bai", "calls.bam.csi"}) {
        std::ofstream(at(name)) << "x";
    }
    std::filesystem::create_directory(dir / "other");
    std::filesystem::create_symlink("other/out.bam", dir / "in.bam.bam");
    struct Case {
        std::string output;
        IndexFamily family;
        std::vector<std::string> inputs;
        std::string refusal;  // empty when accepted
    };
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
        {at("sample.bam"), IndexFamily::None, {at("sample")}, ""},
        {at("in.bam.vcf.gz"), IndexFamily::Tabix, {at("in.bam")}, ""},
        {"-", IndexFamily::Bam, {at("sample")}, ""},
    };
    for (const Case& test : cases) {
        const Status checked = refuse_output_over_input({{test.output, test.family}}, test.inputs);
        EXPECT_EQ(checked.ok() ? "" : checked.error().message(), test.refusal) << test.output;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "other"), {}), 0);
    std::filesystem::remove_all(dir);
}

TEST(SameFile, OutputsThatAreOneFileOrAnIndexOfAnotherAreRefused) {
    std::string pattern = (std::filesystem::temp_directory_path() / "same-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink("sub", dir / "folder-link");
    std::filesystem::create_symlink("x.vcf.gz", dir / "dangling.vcf.gz");
    std::filesystem::create_symlink("sub/y.vcf.gz", dir / "linked.vcf.gz");
    const auto at = [&](const std::string& name) { return (dir / name).string(); };
    struct Case {
        std::string first;
        IndexFamily family;
        std::string second;
        bool refused;
    };
    const Case cases[] = {
        {at("x.vcf.gz"), IndexFamily::Tabix, at("dangling.vcf.gz"), true},
        {at("sub/x.bed"), IndexFamily::None, at("folder-link/x.bed"), true},
        {at("sub/x.bed"), IndexFamily::None, at("sub/../sub/./x.bed"), true},
        {at("x.vcf.gz"), IndexFamily::Tabix, at("x.vcf.gz.csi"), true},
        {at("dangling.vcf.gz"), IndexFamily::Tabix, at("x.vcf.gz.tbi"), true},
        {at("x.bam"), IndexFamily::Bam, at("x.bai"), true},
        {at("linked.vcf.gz"), IndexFamily::Tabix, at("linked.vcf.gz.tbi"), true},
        {at("x.vcf"), IndexFamily::None, at("x.vcf.tbi"), false},
        {at("x.vcf.gz"), IndexFamily::Tabix, at("y.vcf.gz"), false},
        {"-", IndexFamily::None, "-", false},
    };
    for (const Case& test : cases) {
        const NamedOutput outputs[] = {{"--first", {test.first, test.family}}, {"--second", {test.second}}};
        const Status checked = refuse_aliased_outputs(outputs);
        EXPECT_EQ(!checked.ok(), test.refused) << test.first << " " << test.second;
        if (!checked.ok()) {
            EXPECT_NE(checked.error().message().find("'--first'"), std::string::npos) << checked.error().message();
            EXPECT_NE(checked.error().message().find("'--second'"), std::string::npos) << checked.error().message();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "x.vcf.gz"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace meltova
