#include "utils/same_file.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
        const Status refused = refuse_output_over_input({"-", output}, {"-", input});
        ASSERT_FALSE(refused.ok()) << output;
        EXPECT_EQ(refused.error().message(), "Input and output are the same file `" + output + "`");
    }
    EXPECT_TRUE(refuse_output_over_input({(dir / "out.vcf").string(), "-"}, {input}).ok());
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace meltova
