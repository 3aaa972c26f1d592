/*
 * Pins the text rules of the value parsers and of computed defaults. It checks which strings parse
 * for each type and the exact message for each refused string. It also checks the shortest decimal
 * rendering of defaults, and that a computed default is rendered only once even when many threads
 * ask for it at the same time.
 */
#include "cli/value_parser.hpp"

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/computed_default.hpp"

namespace meltova::cli {
namespace {

TEST(ValueParser, ReadsNumbersBooleansAndStrings) {
    EXPECT_EQ(std::get<std::size_t>(parse_value<std::size_t>("42")), 42u);
    EXPECT_EQ(std::get<int>(parse_value<int>("-7")), -7);
    EXPECT_EQ(std::get<int>(parse_value<int>("+7")), 7);
    EXPECT_EQ(std::get<double>(parse_value<double>("0.27")), 0.27);
    EXPECT_EQ(std::get<double>(parse_value<double>("-1e-3")), -1e-3);
    EXPECT_EQ(std::get<bool>(parse_value<bool>("false")), false);
    EXPECT_EQ(std::get<std::string>(parse_value<std::string>("")), "");
}

// A nullopt from parse_error means the text was accepted; otherwise it holds the message. Each
// pair compares a message, and the last check shows 0 passing.
TEST(ValueParser, NamesTheReasonForARejectedText) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {parse_error<std::size_t>(""), "cannot parse integer from empty string"},
        {parse_error<std::size_t>("-1"), "invalid digit found in string"},
        {parse_error<std::size_t>("12x"), "invalid digit found in string"},
        {parse_error<std::uint8_t>("256"), "number too large to fit in target type"},
        {parse_error<std::int8_t>("-129"), "number too small to fit in target type"},
        {parse_error<double>("abc"), "invalid float literal"},
        {parse_error<double>("1.5.2"), "invalid float literal"},
        {parse_error<double>(""), "cannot parse float from empty string"},
        {parse_error<bool>("yes"), "provided string was not `true` or `false`"},
    };
    for (const auto& [error, expected] : cases) EXPECT_EQ(error, expected);
    EXPECT_EQ(parse_error<std::size_t>("0"), std::nullopt);
}

TEST(ComputedDefault, RendersShortestDecimalForms) {
    EXPECT_EQ(render_default(1.0), "1");
    EXPECT_EQ(render_default(0.0), "0");
    EXPECT_EQ(render_default(0.27), "0.27");
    EXPECT_EQ(render_default(0.2), "0.2");
    // A float must render as 0.1, not as the longer digits its value shows once widened to double.
    EXPECT_EQ(render_default(0.1f), "0.1");
    EXPECT_EQ(render_default(false), "false");
    EXPECT_EQ(render_default(std::uint8_t{10}), "10");
    EXPECT_EQ(render_default(std::uint16_t{0xF0C}), "3852");
    EXPECT_EQ(render_default(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(render_default("standard"), "standard");
}

// Counts calls of the rendering lambda over the whole test program.
std::atomic<int> renders{0};

const std::string& counted_default() {
    return computed_default([] {
        renders.fetch_add(1);
        // Yielding inside the render widens the window in which other threads arrive, so a second
        // render would show up in the count.
        std::this_thread::yield();
        return 0.5;
    });
}

TEST(ComputedDefault, RendersOnceForAllThreadsAndKeepsTheText) {
    std::vector<const std::string*> seen(16, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &counted_default(); });
    }
    for (std::thread& thread : threads) thread.join();
    // Exactly one render across sixteen racing threads, and every thread received the address of
    // the same kept string.
    EXPECT_EQ(renders.load(), 1);
    for (const std::string* text : seen) {
        EXPECT_EQ(text, seen.front());
        EXPECT_EQ(*text, "0.5");
    }
    // A later call still returns that string without rendering again.
    EXPECT_EQ(&counted_default(), seen.front());
    EXPECT_EQ(renders.load(), 1);
}

}  // namespace
}  // namespace meltova::cli
