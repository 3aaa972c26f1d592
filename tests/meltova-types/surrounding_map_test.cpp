/*
 * Tests a sliding window that holds a previous, a current and a next record from a stream. A
 * neighbour counts only if it is on the same contig and exactly one position away, with no
 * wrap-around at the largest position. Each advance takes in one record from the stream and hands
 * back the record that drops off the previous slot. Changes made to the current record are still
 * there when it later serves as the previous neighbour.
 */
#include "meltova-types/surrounding_map.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace meltova::types {

// contig and pos are what the window reads through the traits below; mark lets a test see whether
// a change made to a record survives later steps.
struct TestRecord {
    std::string contig;
    std::uint32_t pos = 0;
    int mark = 0;
};

// Supplies the window with the contig and position it compares when it judges adjacency.
template <>
struct SurroundingTraits<TestRecord> {
    static std::string_view contig(const TestRecord& r) { return r.contig; }
    static std::uint32_t position(const TestRecord& r) { return r.pos; }
};

namespace {

using Window = SurroundingMap<TestRecord>;
// The largest uint32 value, used to show that positions do not wrap around to 0.
constexpr std::uint32_t kMax = 4294967295u;

struct NeighbourCase {
    std::optional<TestRecord> slot_record;
    std::size_t slot;
    TestRecord current;
    bool previous;
    bool expected;
};

TEST(SurroundingMapNeighbour, AcceptsOnlyTheAdjacentPositionOnTheSameContig) {
    const NeighbourCase cases[] = {
        {TestRecord{"chr1", 99}, Window::kPrevious, {"chr1", 100}, true, true},
        {TestRecord{"chr1", 98}, Window::kPrevious, {"chr1", 100}, true, false},
        {TestRecord{"chr1", 100}, Window::kPrevious, {"chr1", 100}, true, false},
        {TestRecord{"chr2", 99}, Window::kPrevious, {"chr1", 100}, true, false},
        {TestRecord{"chr1", 101}, Window::kNext, {"chr1", 100}, false, true},
        {TestRecord{"chr2", 101}, Window::kNext, {"chr1", 100}, false, false},
        {TestRecord{"chr1", 99}, Window::kNext, {"chr1", 100}, false, false},
        {std::nullopt, Window::kPrevious, {"chr1", 100}, true, false},
        {std::nullopt, Window::kNext, {"chr1", 100}, false, false},
        // No wrap-around at the largest position.
        {TestRecord{"chr1", kMax}, Window::kPrevious, {"chr1", 0}, true, false},
        {TestRecord{"chr1", 0}, Window::kNext, {"chr1", kMax}, false, false},
        {TestRecord{"chr1", kMax - 1}, Window::kPrevious, {"chr1", kMax}, true, true},
    };
    for (const auto& c : cases) {
        // Place the record in the tested slot: previous needs one step of the window.
        Window window = c.slot == Window::kNext ? Window(c.current, c.slot_record) : Window(c.slot_record, c.current);
        // The constructor takes the current record and then the next one. One advance moves the
        // tested record from current into previous and makes c.current the current record.
        if (c.slot == Window::kPrevious) window.advance(std::nullopt);
        // The result is true only for the same contig with the slot exactly one position before or
        // after, for example chr1:99 before chr1:100.
        EXPECT_EQ(Window::is_valid_neighbor(window, c.slot, c.current, c.previous), c.expected)
            << (c.slot_record ? c.slot_record->contig + ":" + std::to_string(c.slot_record->pos) : "empty") << " vs "
            << c.current.contig << ":" << c.current.pos;
    }
}

TEST(SurroundingMapWindow, HandsOverNeighboursAndKeepsTheStageChanges) {
    // The gap between 11 and 13 and the switch from chr1 to chr2 each break adjacency.
    const std::vector<TestRecord> stream = {{"chr1", 10}, {"chr1", 11}, {"chr1", 13}, {"chr2", 14}, {"chr2", 15}};
    std::size_t next = 0;
    // Returns nullopt once the stream is spent, which lets the window drain.
    const auto pull = [&]() -> std::optional<TestRecord> {
        return next < stream.size() ? std::optional<TestRecord>(stream[next++]) : std::nullopt;
    };
    auto first = pull();
    auto second = pull();
    Window window(std::move(first), std::move(second));
    std::vector<std::string> seen;
    std::vector<TestRecord> emitted;
    // The loop records current:previous-mark:next. At 13, previous 11 is two positions away and
    // next is on chr2, so both show "-". At 14, previous chr1:13 is on another contig.
    while (window.has_current()) {
        const TestRecord* prev = window.previous_neighbor();
        const TestRecord* after = window.next_neighbor();
        seen.push_back(std::to_string(window.current().pos) + ":" + (prev ? std::to_string(prev->mark) : "-") + ":" +
                       (after ? std::to_string(after->pos) : "-"));
        // mark is set to pos*2 before advancing, so 10 carries 20 when it is seen as the previous
        // neighbour of 11.
        window.current().mark = static_cast<int>(window.current().pos) * 2;  // the stage changes the record
        emitted.push_back(window.current());
        window.advance(pull());
    }
    // The previous neighbour carries the mark the stage gave it on the step before.
    EXPECT_EQ(seen, (std::vector<std::string>{"10:-:11", "11:20:-", "13:-:-", "14:-:15", "15:28:-"}));
    ASSERT_EQ(emitted.size(), 5u);
    // The last record is 15, so its mark is 15*2 = 30.
    EXPECT_EQ(emitted[4].mark, 30);
}

TEST(SurroundingMapWindow, HandsOutEachRecordAsItLeavesTheWindow) {
    Window window(TestRecord{"chr1", 10}, TestRecord{"chr1", 11});
    std::vector<std::uint32_t> left;
    std::optional<TestRecord> incoming = TestRecord{"chr1", 12};
    while (window.has_current()) {
        window.current().mark = 1;
        // exchange feeds 12 once and nullopt after it. Record 10 leaves on the second advance and
        // 11 on the third; no record leaves on the first advance because the previous slot is
        // still empty.
        if (auto leaving = window.advance(std::exchange(incoming, std::nullopt))) {
            EXPECT_EQ(leaving->mark, 1);
            left.push_back(leaving->pos);
        }
    }
    // Once no current record remains, 12 still sits in the previous slot, and one more advance
    // hands it out.
    if (auto last = window.advance(std::nullopt)) left.push_back(last->pos);
    EXPECT_EQ(left, (std::vector<std::uint32_t>{10, 11, 12}));
}

TEST(SurroundingMapWindow, EndsAtOnceOnAnEmptyStream) {
    Window window(std::nullopt, std::nullopt);
    EXPECT_FALSE(window.has_current());
}

}  // namespace
}  // namespace meltova::types
