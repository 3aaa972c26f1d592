// The text report, the JSON forms and the HTML page of a report.
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "support/command.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "verify/html_report.hpp"
#include "verify/report_json.hpp"
#include "verify/text_report.hpp"

namespace meltova::verify {
namespace {

// Substring test used by the checks below; an empty part always counts as found.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// fmt_n puts a comma before each group of three digits counted from the right, so 1234567 becomes
// 1,234,567. The last case is the largest std::uint64_t and needs six commas.
TEST(CountText, GroupsThreeDigitsFromTheRight) {
    const std::vector<std::pair<std::uint64_t, const char*>> cases = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1234567, "1,234,567"},
        {100000, "100,000"},
        {18446744073709551615ULL, "18,446,744,073,709,551,615"}};
    for (const auto& [count, text] : cases) EXPECT_EQ(fmt_n(count), text);
}

// A truth-only report whose truth gave no usable variant: every truth count is zero.
VerifyReport empty_truth_report() {
    VerifyReport report;
    VariantReport variants;
    variants.overlap = VariantOverlap{};
    variants.overlap->predictions_only = 1234567;
    // Every rate here is 0.0. The only nonzero count equals predictions_only above, so the overlap
    // and the metrics describe the same 1,234,567 calls.
    variants.predictions_vs_truth = VariantMetrics{0.0, 0.0, 0.0, 0, 1234567, 0, 0.0};
    // Other becomes the one category row, printed as N 1,234,567, TP 0, FP 1,234,567 and precision
    // 0.0000.
    variants.by_category[VariantCategory::Other] = CategoryMetrics{CategoryPrecision{0, 1234567, 1234567, 0.0}, {}, {}};
    report.variants = variants;
    return report;
}

TEST(TextReport, ChoosesTheOverlapLayoutByTheFilesGiven) {
    // With only truth given, the overlap has three lines: truth only, predictions only and their
    // intersection. The metrics column is headed Predictions, and each number is right-aligned in
    // a fixed width.
    EXPECT_EQ(text_report(empty_truth_report(), GivenInputs{true, false}),
              "\n=== Variant Verification ===\n\n"
              "Overlap:\n"
              "  Truth only:                               0\n"
              "  Predictions only:                 1,234,567\n"
              "  Truth ∩ Predictions:                      0\n"
              "\n"
              "Metrics vs truth:               Predictions\n"
              "  Precision                          0.0000\n"
              "  Recall                             0.0000\n"
              "  F1                                 0.0000\n"
              "  FN rate                            0.0000\n"
              "\n"
              "Category          N          TP          FP   Precision\n"
              "  Other    1,234,567           0   1,234,567      0.0000\n"
              "\n");
    // Giving truth and competitor adds a competitor-only line before the intersection, plus an
    // all-three line.
    const std::string both = text_report(empty_truth_report(), GivenInputs{true, true});
    EXPECT_TRUE(contains(both, "  Competitor only:                          0\n  Truth ∩ Predictions:")) << both;
    EXPECT_TRUE(contains(both, "  All three:                                0\n")) << both;
    // With only the competitor given, the overlap pairs predictions with the competitor and no
    // line anywhere mentions truth.
    const std::string competitor_only = text_report(empty_truth_report(), GivenInputs{false, true});
    EXPECT_TRUE(contains(competitor_only,
                         "Overlap:\n  Predictions only:                 1,234,567\n  Predictions ∩ Competitor:"))
        << competitor_only;
    EXPECT_FALSE(contains(competitor_only, "Truth")) << competitor_only;
}

// Pearson r and R² are left at their defaults here, and with one position compared both print as
// undefined. Mean |Δβ| 0.25 still prints as 0.2500.
TEST(TextReport, SaysWhenAStatisticIsUndefined) {
    VerifyReport report;
    MethylationComparison one;
    one.n_compared = 1;
    one.mean_abs_diff = 0.25;
    report.methylation = one;
    const std::string undefined =
        "Pearson r:                   undefined\n"
        "R²:                          undefined\n";
    EXPECT_TRUE(contains(text_report(report, GivenInputs{false, true}),
                         "Positions compared:                  1\n"
                         "Predictions only:                    0\n"
                         "Competitor only:                     0\n\n" +
                             undefined + "Mean |Δβ|:                      0.2500\n"))
        << text_report(report, GivenInputs{false, true});
    // A default comparison also makes mean |Δβ| undefined, and the methylation block is the last
    // thing in the report.
    report.methylation = MethylationComparison{};
    EXPECT_TRUE(text_report(report, GivenInputs{false, true})
                    .ends_with(undefined + "Mean |Δβ|:                   undefined\n"));
}

// Adds a CpG category that carries only an overlap, and methylation statistics with NaN, infinity
// and a tiny mean to exercise null output and exponent form. The histogram holds 80 zero counts.
VerifyReport full_report() {
    VerifyReport report = empty_truth_report();
    report.variants->by_category[VariantCategory::CpG] = CategoryMetrics{{}, {}, CategoryOverlap{1, 2, 3}};
    MethylationComparison m;
    m.n_compared = 2;
    m.pearson_r = std::numeric_limits<double>::quiet_NaN();
    m.r_squared = std::numeric_limits<double>::infinity();
    m.mean_abs_diff = 1e-7;
    m.diff_histogram = DiffHistogram{80, 0.5, std::vector<std::uint32_t>(80, 0)};
    report.methylation = m;
    return report;
}

TEST(JsonReport, KeepsFieldOrderLeavesOutAbsentMembersAndWritesNonFiniteAsNull) {
    test_support::TempDir dir;
    // Python's json.tool first checks that the indented text parses. Python then prints the member
    // order: CpG comes before Other, absent members are missing, and NaN and infinity both read
    // back as None.
    auto indented = report_json(full_report(), JsonStyle::Indented);
    ASSERT_TRUE(indented.ok());
    test_support::write_file(dir.file("r.json"), *indented);
    // Python reads it and lists the members in file order.
    const auto python = test_support::run_command(
        "/usr/bin/python3 -m json.tool '" + dir.file("r.json").string() +
        "' > /dev/null && /usr/bin/python3 -c '"
        "import json,sys; d=json.load(open(sys.argv[1])); v=d[\"variants\"]; m=d[\"methylation\"]; "
        "print(list(d), list(v), list(v[\"by_category\"]), list(v[\"by_category\"][\"CpG\"]), list(m), "
        "m[\"pearson_r\"], m[\"r_squared\"], m[\"mean_abs_diff\"])' '" +
        dir.file("r.json").string() + "'");
    ASSERT_EQ(python.status, 0) << *indented;
    EXPECT_EQ(python.output,
              "['variants', 'methylation'] ['overlap', 'predictions_vs_truth', 'by_category'] ['CpG', 'Other'] "
              "['overlap'] ['n_compared', 'n_predictions_only', 'n_competitor_only', 'pearson_r', 'r_squared', "
              "'mean_abs_diff', 'diff_histogram'] None None 1e-07\n");
    // Indented style uses two spaces per nesting level.
    EXPECT_TRUE(contains(*indented, "{\n  \"variants\": {\n    \"overlap\": {\n      \"truth_only\": 0,\n"));
    // A zero float keeps its decimal point and is written 0.0, not 0.
    EXPECT_TRUE(contains(*indented, "\"precision\": 0.0,")) << *indented;
    EXPECT_TRUE(contains(*indented, "\"counts\": [\n        0,\n        0,\n"));
    // The indented text ends at the closing brace, with no newline after it.
    EXPECT_NE(indented->back(), '\n');

    auto compact = report_json(full_report(), JsonStyle::Compact);
    ASSERT_TRUE(compact.ok());
    EXPECT_TRUE(compact->starts_with("{\"variants\":{\"overlap\":{\"truth_only\":0,\"predictions_only\":1234567,"));
    // Compact style writes no space or newline anywhere in the output.
    EXPECT_EQ(compact->find_first_of(" \n"), std::string::npos);
    // An empty report writes only {} because absent members are left out.
    EXPECT_EQ(*report_json(VerifyReport{}, JsonStyle::Indented), "{}");
}

// Values from 1e-5 up to 123456789012345.0 are written as plain decimals with at least one
// fractional digit. Values of 1e-6 and below, and 1e16 and above, use exponent form with no plus
// sign or zero padding, and NaN becomes null.
TEST(JsonReport, WritesFloatsInTheirShortestRoundTripText) {
    const std::vector<std::pair<double, const char*>> cases = {
        {1e-7, "1e-7"},
        {5.0067901611328125e-6, "5.0067901611328125e-6"},
        {0.0, "0.0"},
        {1.0, "1.0"},
        {0.9512, "0.9512"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-5, "0.00001"},
        {1e-6, "1e-6"},
        {123456789012345.0, "123456789012345.0"},
        {1e16, "1e16"},
        {-2.5e-300, "-2.5e-300"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& [value, text] : cases) {
        VerifyReport report;
        report.methylation = MethylationComparison{};
        report.methylation->mean_abs_diff = value;
        for (const JsonStyle style : {JsonStyle::Compact, JsonStyle::Indented}) {
            auto json = report_json(report, style);
            ASSERT_TRUE(json.ok());
            // mean_abs_diff is the last member written here, so in compact form the closing brace
            // follows it and in indented form a newline does.
            const std::string member = style == JsonStyle::Compact ? "\"mean_abs_diff\":" : "\"mean_abs_diff\": ";
            EXPECT_TRUE(contains(*json, member + text + (style == JsonStyle::Compact ? "}" : "\n"))) << *json;
        }
    }
}

TEST(HtmlReport, PlacesTheDataIntoTheTemplateSoThatNoDataEndsTheScript) {
    const std::string_view page_template = html_template();
    // find equals rfind only when the placeholder appears at most once.
    EXPECT_EQ(page_template.find("{{DATA}}"), page_template.rfind("{{DATA}}"));
    // The template may load nothing from outside the page: no stylesheet links, script sources,
    // imports, CSS urls or network requests.
    for (const char* outside : {"https://", "<link", "src=", "@import", "url(", "fetch(", "XMLHttpRequest"}) {
        EXPECT_FALSE(contains(std::string(page_template), outside)) << outside;
    }
    EXPECT_EQ(script_safe(R"({"a</script><!--b":1})"), R"({"a\u003c/script>\u003c!--b":1})");
    auto page = html_page(full_report());
    ASSERT_TRUE(page.ok());
    EXPECT_FALSE(contains(*page, "{{DATA}}"));
    EXPECT_TRUE(contains(*page, "const DATA = {\"variants\":{\"overlap\":")) << page->substr(0, 200);
    // Only the template's own closing script tag remains in the finished page.
    EXPECT_EQ(page->find("</script>"), page->rfind("</script>"));
}

}  // namespace
}  // namespace meltova::verify
