#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "call/writer/record_pool.hpp"
#include "call/writer/writer_thread.hpp"
#include "records_fixture.hpp"
#include "support/temp_dir.hpp"

namespace meltova::call {
namespace {

using namespace meltova::vcf_records_testing;

SegmentRecords filled(std::size_t count) {
    SegmentRecords records;
    for (std::size_t i = 0; i < count; ++i) records.push_back(position({}, 10));
    return records;
}

TEST(RecordPool, HandsBackClearedVectorsThatKeepTheirCapacity) {
    RecordPool pool(1, 2);
    EXPECT_EQ(pool.take(0).capacity(), 0U);  // nothing held: a new vector, no waiting

    SegmentRecords records = filled(5);
    const std::size_t capacity = records.capacity();
    const PileupMetrics* storage = records.data();
    pool.give_back(0, std::move(records));
    ASSERT_EQ(pool.held(0), 1U);

    const SegmentRecords again = pool.take(0);
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(again.capacity(), capacity);
    EXPECT_EQ(again.data(), storage);
    EXPECT_EQ(pool.held(0), 0U);
}

// A worker's written vectors go back to it; one holding more than its share of the spare vectors shares the rest,
// emptied, with the others, and beyond the pool's bound frees them.
TEST(RecordPool, SharesAWorkersVectorsBeyondItsShareWithinTheBound) {
    struct Case {
        const char* name;
        std::size_t shared;        // the pool's bound: a worker keeps shared / 2 + 1 written vectors
        std::size_t given;         // to worker 0, before it takes one
        std::size_t held;          // by worker 0 afterwards
        std::size_t shared_after;  // emptied, for any worker
    };
    for (const Case& c : {Case{"WithinItsShare", 4, 3, 2, 0}, Case{"BeyondItsShare", 4, 6, 3, 2},
                          Case{"BeyondTheBound", 2, 6, 2, 2}, Case{"NothingShared", 0, 4, 1, 0}}) {
        RecordPool pool(2, c.shared);
        for (std::size_t i = 0; i < c.given; ++i) pool.give_back(0, filled(2));
        pool.give_back(0, SegmentRecords{});  // without storage: not worth holding
        const SegmentRecords taken = pool.take(0);
        EXPECT_TRUE(taken.empty() && taken.capacity() > 0) << c.name;
        EXPECT_EQ(pool.held(0), c.held) << c.name;
        EXPECT_EQ(pool.shared(), c.shared_after) << c.name;
        // The other worker has nothing of its own back and takes a shared vector, already emptied.
        const SegmentRecords other = pool.take(1);
        EXPECT_TRUE(other.empty()) << c.name;
        EXPECT_EQ(other.capacity() > 0, c.shared_after > 0) << c.name;
        EXPECT_EQ(pool.held(1), 0U) << c.name;
    }
}

TEST(RecordPool, IsSharedByWorkersTakingWhileTheWriterGivesBack) {
    constexpr std::size_t kWorkers = 4;
    RecordPool pool(kWorkers, 6);
    std::vector<std::thread> threads;
    for (std::size_t worker = 0; worker < kWorkers; ++worker) {
        threads.emplace_back([&pool, worker] {
            for (int i = 0; i < 200; ++i) {
                SegmentRecords records = pool.take(worker);
                EXPECT_TRUE(records.empty());
                records.push_back(position({}, 10));
                // Here the worker is its own writer, handing the vector back to one worker or another.
                pool.give_back((worker + static_cast<std::size_t>(i)) % kWorkers, std::move(records));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::size_t held = pool.shared();
    for (std::size_t worker = 0; worker < kWorkers; ++worker) held += pool.held(worker);
    EXPECT_GE(held, 1U);
    EXPECT_LE(pool.shared(), 6U);
}

// The writer hands every written part's vector back to the worker that filled it, and still writes every record.
TEST(RecordPool, TakesBackTheVectorsTheWriterHasWritten) {
    std::vector<sequence::ChunkRegion> segments;
    for (std::uint64_t start = 0; start < 1000; start += 100) segments.push_back({{"chr1", start, start + 100}, 1000, 0, 0});
    for (const std::size_t shared : {0, 4}) {
        test_support::TempDir dir;
        CallParams params;
        params.segments.bam_file = "in.bam";
        params.segments.fasta_file = "ref.fa";
        params.vcf.vcf = dir.file("out.vcf").string();
        auto pool = std::make_shared<RecordPool>(2, shared);
        auto [sender, receiver] = ordered_channel::part_channel<RecordPart>(1000);
        auto writer = writer_thread(params, segments, {}, std::move(receiver), pool);
        ASSERT_TRUE(writer.ok());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const std::size_t worker = i % 2;
            SegmentRecords records = pool->take(worker);
            PileupMetrics one = position({}, 10);
            one.pileup.region = segments[i];
            one.pileup.pos = segments[i].region.start + 5;
            records.push_back(std::move(one));
            ASSERT_TRUE(sender.send({i, 0, true}, RecordPart{std::move(records), worker}, 1));
        }
        { auto gone = std::move(sender); }
        ASSERT_TRUE(std::move(*writer).join().ok());
        for (const std::size_t worker : {0, 1}) {
            EXPECT_GE(pool->held(worker), 1U) << "shared " << shared;
            EXPECT_TRUE(pool->take(worker).empty());
        }
    }
}

}  // namespace
}  // namespace meltova::call
