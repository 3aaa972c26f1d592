/*
 * Checks how a Report renders its chain of messages. The multi-line form numbers the chain from
 * the outermost context down to the root message, then prints the note, suggestion and warning
 * sections. The one-line form joins the chain with colons and drops the sections. Each rendering
 * test sets the report hook's flags first, and TearDown resets the hook to its defaults so that no
 * test inherits another's settings. Further tests cover spans captured at creation, errno
 * messages, and what fault writes to stderr before it throws.
 */
#include "utils/report.hpp"

#include <gtest/gtest.h>

#include "utils/log_config.hpp"
#include "utils/logging.hpp"
#include "utils/report_hook.hpp"

namespace meltova {
namespace {

constexpr std::string_view kLogTarget = "meltova::convert";

class ReportRendering : public testing::Test {
  protected:
    void TearDown() override { reconfigure_report_hook({}); }
};

// The root message is added first and the contexts after it. The last context added becomes entry
// 0 in render, so the expected order is the reverse of the calls.
Report sample() {
    Report report("No such file or directory (os error 2)");
    report.context("Failed to open calls.mpk.lz4").context("Failed to convert");
    report.note("The input must be a record stream").suggestion("Run `meltova call` first").warning("Nothing written");
    return report;
}

TEST_F(ReportRendering, ListsTheChainOutermostFirstThenTheSections) {
    // Verbose off and plain on: the output has no location, no hints and no style escapes, so it
    // can be compared exactly.
    reconfigure_report_hook({false, true});
    EXPECT_EQ(sample().render(),
              "\n   0: Failed to convert"
              "\n   1: Failed to open calls.mpk.lz4"
              "\n   2: No such file or directory (os error 2)"
              "\n"
              "\nNote: The input must be a record stream"
              "\nSuggestion: Run `meltova call` first"
              "\nWarning: Nothing written");
}

TEST_F(ReportRendering, OneLineFormJoinsTheChainWithoutSections) {
    EXPECT_EQ(sample().one_line(),
              "Failed to convert: Failed to open calls.mpk.lz4: No such file or directory (os error 2)");
}

TEST_F(ReportRendering, VerboseAddsLocationAndEnvironmentHints) {
    // With verbose on, the render adds a Location section that names this source file and a hint
    // that names MELTOVA_BACKTRACE. With verbose off again, only the single chain line is left.
    reconfigure_report_hook({true, true});
    const std::string text = Report("boom").render();
    EXPECT_NE(text.find("\n\nLocation:\n   "), std::string::npos) << text;
    EXPECT_NE(text.find("report_test.cpp:"), std::string::npos);
    EXPECT_NE(text.find("MELTOVA_BACKTRACE"), std::string::npos);
    reconfigure_report_hook({false, true});
    EXPECT_EQ(Report("boom").render(), "\n   0: boom");
}

TEST_F(ReportRendering, IncludesTheSpansActiveWhereItWasCreated) {
    // Spans are recorded only when the log filter lets them through, so info level is enabled for
    // meltova here and set back to off at the end.
    log::reconfigure(log::LogConfig{log::Filter::from_base("meltova=info"), false, false});
    reconfigure_report_hook({false, true});
    // The span is open only inside the lambda, so this checks that the report keeps the spans that
    // were active when it was created, after they have closed.
    const Report report = [] {
        MELTOVA_SPAN(Info, "process_region_wrapper", log::kv("region", "chr1:1-100"));
        return Report("bad record");
    }();
    EXPECT_NE(report.render().find("SPANTRACE"), std::string::npos);
    EXPECT_NE(report.render().find("0: meltova::convert::process_region_wrapper{region=chr1:1-100}"),
              std::string::npos);
    log::reconfigure(log::LogConfig{log::Filter::from_base("off"), false, false});
}

TEST_F(ReportRendering, UsesStylesUnlessPlain) {
    // The second hook flag is plain; with it off, the render contains terminal style escapes.
    reconfigure_report_hook({false, false});
    EXPECT_NE(sample().render().find("\x1b["), std::string::npos);
    reconfigure_report_hook({false, true});
    EXPECT_EQ(sample().render().find("\x1b["), std::string::npos);
}

TEST(OsErrorReports, NameTheErrorAndItsNumber) {
    EXPECT_EQ(Report::from_errno(2).message(), "No such file or directory (os error 2)");
}

TEST(FaultReports, NameTheBugTrackerAndUnwindTheThread) {
    reconfigure_report_hook({false, true});
    // fault writes its report to stderr and then throws Fault, so stderr is captured to check the
    // message line and the bug report note.
    testing::internal::CaptureStderr();
    EXPECT_THROW(fault("segment index out of order"), Fault);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("Message:  segment index out of order"), std::string::npos) << text;
    EXPECT_NE(text.find(bug_report_note()), std::string::npos);
    reconfigure_report_hook({});
}

}  // namespace
}  // namespace meltova
