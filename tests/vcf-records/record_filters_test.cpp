/*
 * Checks the record filter switches. A parameterised table states, for each mix of --all, -c and a
 * position's tags, whether keeps_position keeps the position and which RecordScope record_scope
 * picks. The other tests parse the switches through the CLI parser and compare the resulting debug
 * and JSON forms.
 */
#include "call/record_filters/record_filters.hpp"

#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "call/record_filters/record_filters_json.hpp"
#include "cli/parser.hpp"

namespace meltova::record_filters {
namespace {

using metrics::RecordTags;

// The first tag is always true here; the five arguments fill the other fields in the order
// covered, CpG, de novo CpG, partner, variant.
RecordTags tags(bool covered, bool cpg, bool denovo_cpg, bool partner, bool variant) {
    return {true, covered, cpg, denovo_cpg, partner, variant};
}

struct FilterCase {
    const char* what;
    RecordFilters filters;
    RecordTags tags;
    bool kept;
    RecordScope scope;
};

// Fields are vcf_all, then cpgs_only, as the debug strings below confirm; kCpgs matches -c and
// kAll matches --all.
const RecordFilters kNone{false, false};
const RecordFilters kCpgs{false, true};
const RecordFilters kAll{true, false};
const RecordFilters kBoth{true, true};

class RecordFilterRules : public ::testing::TestWithParam<FilterCase> {};

// Scopes are compared through their debug strings, so a mismatch prints readable values.
TEST_P(RecordFilterRules, SelectPositionsAndRecords) {
    const FilterCase& c = GetParam();
    EXPECT_EQ(c.filters.keeps_position(c.tags), c.kept) << c.what;
    EXPECT_EQ(debug_string(c.filters.record_scope(c.tags)), debug_string(c.scope)) << c.what;
}

// Without switches, a covered position is kept only if it is tagged, with scope MainOnly, and an
// uncovered one gets None. -c drops plain variants but keeps partners and de novo CpGs. --all
// gives scope All even to untagged, uncovered positions; combined with -c, an uncovered CpG is
// still not kept and a covered variant gets None.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordFilterRules,
    ::testing::Values(
        FilterCase{"covered cpg", kNone, tags(true, true, false, false, false), true, RecordScope::MainOnly},
        FilterCase{"covered untagged", kNone, tags(true, false, false, false, false), false, RecordScope::MainOnly},
        FilterCase{"uncovered variant", kNone, tags(false, false, false, false, true), false, RecordScope::None},
        FilterCase{"covered variant", kNone, tags(true, false, false, false, true), true, RecordScope::MainOnly},
        FilterCase{"covered partner", kNone, tags(true, false, false, true, false), true, RecordScope::MainOnly},
        FilterCase{"-c covered variant", kCpgs, tags(true, false, false, false, true), false, RecordScope::None},
        FilterCase{"-c covered partner", kCpgs, tags(true, false, false, true, false), true, RecordScope::MainOnly},
        FilterCase{"-c covered dn-CpG", kCpgs, tags(true, false, true, false, false), true, RecordScope::MainOnly},
        FilterCase{"-c uncovered cpg", kCpgs, tags(false, true, false, false, false), false, RecordScope::None},
        FilterCase{"--all untagged uncovered", kAll, tags(false, false, false, false, false), true, RecordScope::All},
        FilterCase{"--all covered variant", kAll, tags(true, false, false, false, true), true, RecordScope::All},
        FilterCase{"--all -c uncovered cpg", kBoth, tags(false, true, false, false, false), false, RecordScope::All},
        FilterCase{"--all -c covered cpg", kBoth, tags(true, true, false, false, false), true, RecordScope::All},
        FilterCase{"--all -c covered variant", kBoth, tags(true, false, false, false, true), false, RecordScope::None},
        FilterCase{"--all -c uncovered partner", kBoth, tags(false, false, false, true, false), false,
                   RecordScope::All},
        FilterCase{"--all -c covered partner", kBoth, tags(true, false, false, true, false), true, RecordScope::All}),
    [](const ::testing::TestParamInfo<FilterCase>& info) {
        // gtest names allow only letters, digits and underscores, so "-c covered variant" becomes
        // "_c_covered_variant".
        std::string name = info.param.what;
        for (char& c : name) {
            // The cast keeps a negative char from reaching std::isalnum, where it would be
            // undefined.
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

// Builds a bare "call" command carrying only the filter switches; the last argument returns no
// value for any string it gets.
std::variant<cli::Matches, cli::Exit> parse(std::vector<std::string> args) {
    cli::Command command("call");
    RecordFilters::attach(command);
    return cli::parse(command, args, [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
}

// No switch, the short -c, and both long forms map onto the constants above, and the JSON keys
// match the debug field names.
TEST(RecordFilterOptions, ReadBothSwitchesWithTheirDebugAndJsonForms) {
    const struct {
        std::vector<std::string> args;
        RecordFilters expected;
        const char* debug;
        const char* json;
    } cases[] = {
        {{}, kNone, "RecordFilters { vcf_all: false, cpgs_only: false }", R"({"vcf_all":false,"cpgs_only":false})"},
        {{"-c"}, kCpgs, "RecordFilters { vcf_all: false, cpgs_only: true }", R"({"vcf_all":false,"cpgs_only":true})"},
        {{"--all", "--cpgs-only"},
         kBoth,
         "RecordFilters { vcf_all: true, cpgs_only: true }",
         R"({"vcf_all":true,"cpgs_only":true})"},
    };
    for (const auto& c : cases) {
        auto parsed = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<cli::Matches>(parsed)) << std::get<cli::Exit>(parsed).text;
        auto filters = RecordFilters::from_matches(std::get<cli::Matches>(parsed));
        ASSERT_TRUE(filters.ok());
        EXPECT_EQ(*filters, c.expected);
        EXPECT_EQ(filters->debug_string(), c.debug);
        EXPECT_EQ(to_json(*filters).dump(), c.json);
    }
}

// A value attached to a switch stops parsing with cli::Exit status 2 instead of producing Matches.
TEST(RecordFilterOptions, RejectAValueForASwitch) {
    auto parsed = parse({"--all=yes"});
    ASSERT_TRUE(std::holds_alternative<cli::Exit>(parsed));
    EXPECT_EQ(std::get<cli::Exit>(parsed).status, 2);
}

}  // namespace
}  // namespace meltova::record_filters
