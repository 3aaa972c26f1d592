#include "meltova-types/region_text.hpp"

#include <optional>
#include <set>
#include <string>
#include <variant>

#include <gtest/gtest.h>

namespace meltova::types {
namespace {

// Sequence names that a region text may read two ways.
const std::set<std::string> kNames = {
    "chr1", "chr1:100-200", "HLA-A*01:01:01:01", "chr2:5",         "chr3:0",
    "chr4", "chr4:0",       "chr4:200-100",      "HLA-B*07:02:01", "HLA-B*07:02:01:01"};

struct ResolveCase {
    std::string text;
    std::optional<RegionString> region;  // none: refused
    std::string message{};
    std::string section{};  // the report's suggestion; none for a command-line error
};

class RegionTextResolves : public testing::TestWithParam<ResolveCase> {};

TEST_P(RegionTextResolves, AWholeSequenceNameBeforeANameAndARange) {
    const ResolveCase& c = GetParam();
    auto parsed = RegionText::parse(c.text, "--region <REGION>");
    ASSERT_TRUE(std::holds_alternative<RegionText>(parsed)) << std::get<RegionStringError>(parsed).to_string();
    const Result<RegionString> region =
        std::get<RegionText>(parsed).resolve([](const std::string& name) { return kNames.contains(name); });
    if (c.region) {
        ASSERT_TRUE(region.ok()) << region.error().one_line();
        EXPECT_EQ(*region, *c.region);
        return;
    }
    ASSERT_FALSE(region.ok());
    EXPECT_EQ(region.error().message(), c.message);
    if (c.section.empty()) {
        EXPECT_EQ(region.error().kind(), Report::Kind::CommandLine);
        EXPECT_TRUE(region.error().sections().empty());
        return;
    }
    EXPECT_EQ(region.error().kind(), Report::Kind::Other);
    ASSERT_EQ(region.error().sections().size(), 1u);
    EXPECT_EQ(region.error().sections()[0].text, c.section);
}

INSTANTIATE_TEST_SUITE_P(
    Names, RegionTextResolves,
    testing::Values(
        ResolveCase{"chr1", RegionString("chr1", std::nullopt, std::nullopt)},
        ResolveCase{" chr1:5-9\t", RegionString("chr1", 5, 9)},
        ResolveCase{"HLA-A*01:01:01:01", RegionString("HLA-A*01:01:01:01", std::nullopt, std::nullopt)},
        ResolveCase{"{HLA-A*01:01:01:01}", RegionString("HLA-A*01:01:01:01", std::nullopt, std::nullopt)},
        ResolveCase{"{HLA-A*01:01:01:01}:10-20", RegionString("HLA-A*01:01:01:01", 10, 20)},
        ResolveCase{"HLA-A*01:01:01:01:10-20", RegionString("HLA-A*01:01:01:01", 10, 20)},
        ResolveCase{"chr2:5", RegionString("chr2:5", std::nullopt, std::nullopt)},
        ResolveCase{"chr2:5:1-10", RegionString("chr2:5", 1, 10)},
        ResolveCase{"{chr1:100-200}", RegionString("chr1:100-200", std::nullopt, std::nullopt)},
        ResolveCase{"{chr1}:100-200", RegionString("chr1", 100, 200)},
        // The caller reports a name that is no sequence.
        ResolveCase{"chrX:5", RegionString("chrX", 5, std::nullopt)},
        ResolveCase{"chr1:100-200", std::nullopt,
                    "Region `chr1:100-200` is ambiguous: it is the name of a sequence, and `chr1` is a sequence too",
                    "Write `{chr1:100-200}` for the sequence `chr1:100-200`, or `{chr1}:100-200` for a range of "
                    "`chr1`"},
        // The value as typed, as the parser gives it.
        ResolveCase{" chr1:0", std::nullopt,
                    "invalid value ' chr1:0' for '--region <REGION>': Invalid region string:\nchr1:0\n    ^\n"},
        ResolveCase{"chr1:200-100", std::nullopt,
                    "invalid value 'chr1:200-100' for '--region <REGION>': Start position cannot be greater than end "
                    "position"},
        // A whole name is taken before the grammar.
        ResolveCase{"chr3:0", RegionString("chr3:0", std::nullopt, std::nullopt)},
        // A whole name beside the name before its last colon is that sequence when its tail is no valid range: a zero,
        // a leading zero, a start past the end.
        ResolveCase{"chr4:0", RegionString("chr4:0", std::nullopt, std::nullopt)},
        ResolveCase{"HLA-B*07:02:01:01", RegionString("HLA-B*07:02:01:01", std::nullopt, std::nullopt)},
        ResolveCase{"chr4:200-100", RegionString("chr4:200-100", std::nullopt, std::nullopt)},
        ResolveCase{"chr4:5-500", RegionString("chr4", 5, 500)}));

}  // namespace
}  // namespace meltova::types
