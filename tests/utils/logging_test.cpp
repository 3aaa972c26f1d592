/*
 * Checks the text of log lines written to stderr: timestamp, level, optional thread name,
 * enclosing spans with their fields, target, message and key=value fields. Each test installs a
 * global configuration through configure and captures stderr around the logging calls. TearDown
 * turns all logging off so one test's setup never leaks into the next.
 */
#include "utils/logging.hpp"

#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "utils/log_config.hpp"
#include "utils/thread_name.hpp"

namespace meltova::log {
namespace {

// The expected lines show meltova::call for the macros that take no target, matching this name.
constexpr std::string_view kLogTarget = "meltova::call";

class LogLines : public testing::Test {
  protected:
    static void configure(std::string_view base, bool threads, bool color) {
        reconfigure(LogConfig{Filter::from_base(base), threads, color});
    }
    void TearDown() override { reconfigure(LogConfig{Filter::from_base("off"), false, false}); }

    template <class F>
    static std::string capture(F&& body) {
        testing::internal::CaptureStderr();
        body();
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(LogLines, HaveTimeStampLevelTargetMessageAndFields) {
    configure("warn,meltova=info", false, false);
    const std::string out = capture([] {
        MELTOVA_INFO("Call finished", kv("duration", "1.5s"), kv("records", 3));
        MELTOVA_DEBUG("not shown");
    });
    // A UTC timestamp with six fraction digits comes first, then level, target, message and fields
    // in call order. regex_match over the whole capture also proves the debug event wrote nothing.
    const std::regex line(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO meltova::call: Call finished duration=1\.5s records=3\n)");
    EXPECT_TRUE(std::regex_match(out, line)) << out;
}

TEST_F(LogLines, LeaveOutEventsOfOtherTargetsBelowTheirLevel) {
    configure("warn,meltova=info", false, false);
    const std::string out = capture([] {
        MELTOVA_EVENT(Level::Info, "grovekit", "library info");
        MELTOVA_EVENT(Level::Warn, "grovekit", "library warning");
    });
    // grovekit falls under the base warn, so its info event is dropped while its warning prints.
    EXPECT_EQ(out.find("library info"), std::string::npos);
    EXPECT_NE(out.find(" WARN grovekit: library warning"), std::string::npos) << out;
}

TEST_F(LogLines, ShowEnclosingSpansWithTheirFields) {
    configure("warn,meltova=info", false, false);
    const std::string out = capture([] {
        MELTOVA_SPAN(Info, "process_region_wrapper", kv("region", "chr1:1-100"));
        MELTOVA_SPAN(Debug, "set_alt_calls");
        MELTOVA_WARN("Failed to get pileup, skipping");
    });
    // Only the Info span appears. set_alt_calls is a Debug span below meltova=info, so the prefix
    // goes straight from the outer span to the target.
    EXPECT_NE(
        out.find(" WARN process_region_wrapper{region=chr1:1-100}: meltova::call: Failed to get pileup, skipping"),
        std::string::npos)
        << out;
}

TEST_F(LogLines, ShowRightAlignedThreadNamesWhenAsked) {
    configure("meltova=info", true, false);
    set_current_thread_name("main");
    std::string out = capture([] {
        std::thread worker([] {
            set_current_thread_name("training-worker-12");
            MELTOVA_INFO("from worker");
        });
        worker.join();
        MELTOVA_INFO("from main");
    });
    EXPECT_NE(out.find(" INFO training-worker-12 meltova::call: from worker"), std::string::npos) << out;
    // Thread names are right-aligned in a common column, so main is padded to end where
    // training-worker-12 does.
    EXPECT_NE(out.find(" INFO               main meltova::call: from main"), std::string::npos) << out;
}

TEST_F(LogLines, AreColouredOnlyWhenAsked) {
    configure("meltova=info", false, true);
    EXPECT_NE(capture([] { MELTOVA_INFO("x"); }).find("\x1b["), std::string::npos);
    configure("meltova=info", false, false);
    EXPECT_EQ(capture([] { MELTOVA_INFO("x"); }).find("\x1b["), std::string::npos);
}

TEST_F(LogLines, DisabledLevelsDoNotEvaluateFields) {
    configure("warn,meltova=info", false, false);
    int evaluated = 0;
    auto field = [&] {
        ++evaluated;
        return 1;
    };
    // Both the event and the span macro check the level before building fields, so field() never
    // runs.
    MELTOVA_DEBUG("hidden", kv("x", field()));
    MELTOVA_SPAN(Debug, "hidden_span", kv("x", field()));
    EXPECT_EQ(evaluated, 0);
}

TEST_F(LogLines, CaptureTheSpanTraceInnermostFirst) {
    configure("meltova=debug", false, false);
    // Spans stay open until the end of the scope, so both are active when the trace is read; each
    // entry is target::name plus its fields.
    MELTOVA_SPAN(Info, "outer", kv("region", "chr1:1-10"));
    MELTOVA_SPAN(Debug, "inner");
    EXPECT_EQ(current_span_trace(),
              (std::vector<std::string>{"meltova::call::inner", "meltova::call::outer{region=chr1:1-10}"}));
}

}  // namespace
}  // namespace meltova::log
