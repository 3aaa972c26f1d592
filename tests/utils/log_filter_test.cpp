/*
 * Tests directive parsing and Filter matching. A directive is text such as target[span]=level,
 * parsed into an optional target, an optional span name and a level from 0 (off) to 5 (trace). A
 * Filter is built from a base string and extended with add. It decides per event from its level,
 * target and open spans. build_log_filter combines the verbose flag with a comma-separated list of
 * directives.
 */
#include "utils/log_filter.hpp"

#include <array>

#include <gtest/gtest.h>

#include "utils/setup_logging.hpp"

namespace meltova::log {
namespace {

using Spans = std::span<const std::string_view>;

TEST(LogDirectiveParsing, AcceptsLevelsTargetsAndSpans) {
    const struct {
        const char* text;
        Directive expected;
    } cases[] = {
        {"warn", {std::nullopt, std::nullopt, 2}},
        {"DEBUG", {std::nullopt, std::nullopt, 4}},
        {"meltova=debug", {"meltova", std::nullopt, 4}},
        {"meltova::call=3", {"meltova::call", std::nullopt, 3}},
        {"meltova", {"meltova", std::nullopt, 5}},
        {"meltova::call[writer]=trace", {"meltova::call", "writer", 5}},
        {"[process_region_wrapper{region}]=info", {std::nullopt, "process_region_wrapper", 3}},
        {"htslib=off", {"htslib", std::nullopt, 0}},
    };
    // Level names are read case-insensitively and a bare target means level 5. A field list in
    // braces after a span name is dropped, as the cases show.
    for (const auto& c : cases) {
        auto parsed = parse_directive(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().one_line();
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(LogDirectiveParsing, RejectsUnknownLevelsAndBadTargets) {
    auto loud = parse_directive("x=loud");
    ASSERT_FALSE(loud.ok());
    EXPECT_EQ(loud.error().one_line(),
              "invalid level `loud`, expected one of off, error, warn, info, debug, trace or a number 0-5");
    // A space inside the target and an unclosed bracket are both rejected.
    EXPECT_FALSE(parse_directive("a b=info").ok());
    EXPECT_FALSE(parse_directive("meltova[span=info").ok());
}

// Targets match by whole path segments: meltova::call covers meltova::call::process but not
// meltova::callx, which falls back to meltova=info. max_level is the highest level any directive
// allows, here debug (4).
TEST(LogFilter, TheMostSpecificMatchingDirectiveDecides) {
    Filter filter = Filter::from_base("warn,meltova=info");
    filter.add(*parse_directive("meltova::call=debug"));
    const Spans none;
    EXPECT_TRUE(filter.enabled(Level::Info, "meltova", none));
    EXPECT_FALSE(filter.enabled(Level::Debug, "meltova", none));
    EXPECT_TRUE(filter.enabled(Level::Debug, "meltova::call::process", none));
    EXPECT_FALSE(filter.enabled(Level::Debug, "meltova::callx", none));
    EXPECT_FALSE(filter.enabled(Level::Info, "grovekit", none));
    EXPECT_TRUE(filter.enabled(Level::Warn, "grovekit", none));
    EXPECT_EQ(filter.max_level(), 4);
}

// The span directive only applies when the named span is among the open spans passed in; with none
// open, the base warn holds.
TEST(LogFilter, SpanDirectivesApplyInsideTheNamedSpan) {
    Filter filter = Filter::from_base("warn");
    filter.add(*parse_directive("[writer]=debug"));
    const std::array<std::string_view, 2> inside{"call", "writer"};
    EXPECT_TRUE(filter.enabled(Level::Debug, "meltova::call::writer", inside));
    EXPECT_FALSE(filter.enabled(Level::Debug, "meltova::call::writer", Spans{}));
}

// Replacing keeps the directive count at two, and error (1) now hides warn events from meltova.
TEST(LogFilter, ADirectiveForTheSameTargetReplacesTheOldOne) {
    Filter filter = Filter::from_base("warn,meltova=info");
    filter.add(*parse_directive("meltova=error"));
    EXPECT_EQ(filter.directives().size(), 2u);
    EXPECT_FALSE(filter.enabled(Level::Warn, "meltova", Spans{}));
}

// Empty pieces are dropped silently, while the invalid one costs a single warning line and is left
// out; the valid meltova=debug piece still applies.
TEST(LogFilterFromEnvironment, SkipsEmptyPiecesAndWarnsOnceAboutAnInvalidOne) {
    testing::internal::CaptureStderr();
    const Filter filter = build_log_filter(false, ",meltova=debug,,x=loud,");
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warnings,
              "Warning: Invalid log directive `x=loud`: invalid level `loud`, expected one of off, error, warn, info, "
              "debug, trace or a number 0-5\n");
    EXPECT_TRUE(filter.enabled(Level::Debug, "meltova::call", Spans{}));
    EXPECT_EQ(filter.directives().size(), 2u);
}

TEST(LogFilterFromEnvironment, VerboseStartsFromInfoAndDebug) {
    const Filter filter = build_log_filter(true, nullptr);
    EXPECT_TRUE(filter.enabled(Level::Debug, "meltova", Spans{}));
    EXPECT_TRUE(filter.enabled(Level::Info, "grovekit", Spans{}));
    EXPECT_FALSE(filter.enabled(Level::Debug, "grovekit", Spans{}));
}

// Bytes that are not valid UTF-8 make the whole value be ignored without a warning, so even its
// valid meltova=debug piece has no effect.
TEST(LogFilterFromEnvironment, IgnoresAValueThatIsNotText) {
    testing::internal::CaptureStderr();
    const Filter filter = build_log_filter(false, "meltova=debug,\xff\xfe");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(filter.enabled(Level::Debug, "meltova", Spans{}));
}

}  // namespace
}  // namespace meltova::log
