#include <atomic>
#include <chrono>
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

// Each worker has its own vectors: one worker's do not go to another, and giving one back to a worker that has none
// out frees it.
TEST(RecordPool, KeepsEachWorkersVectorsApart) {
    struct Case {
        std::size_t given_to;
        std::size_t held_by_0;
        std::size_t held_by_1;
    };
    for (const Case& c : {Case{0, 1, 0}, Case{1, 0, 0}, Case{7, 0, 0}}) {
        RecordPool pool(2, 2);
        SegmentRecords records = pool.take(0);
        records.reserve(4);
        pool.give_back(c.given_to, std::move(records));
        EXPECT_EQ(pool.held(0), c.held_by_0) << "given to " << c.given_to;
        EXPECT_EQ(pool.held(1), c.held_by_1) << "given to " << c.given_to;
    }
}

// A worker with every vector out waits until the writer hands one back; once the pool is closed nobody waits.
TEST(RecordPool, MakesAWorkerWithEveryVectorOutWaitUntilOneComesBackOrThePoolCloses) {
    for (const bool close : {false, true}) {
        RecordPool pool(1, 2);
        SegmentRecords first = pool.take(0);
        first.reserve(8);
        const PileupMetrics* storage = first.data();
        SegmentRecords second = pool.take(0);
        EXPECT_EQ(pool.out(0), 2U);
        std::atomic<bool> taken{false};
        SegmentRecords third;
        std::thread worker([&] {
            third = pool.take(0);
            taken = true;
        });
        // Still waiting: nothing came back yet (a wrong pool lets it through at once, and the check sees it).
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(taken) << "close " << close;
        if (close) {
            pool.close();
        } else {
            pool.give_back(0, std::move(first));
        }
        worker.join();
        EXPECT_TRUE(taken);
        if (!close) {
            EXPECT_EQ(third.data(), storage);
        }
    }
}

// The writer hands every written part's vector back to the worker that filled it, and still writes every record.
TEST(RecordPool, TakesBackTheVectorsTheWriterHasWritten) {
    std::vector<sequence::ChunkRegion> segments;
    for (std::uint64_t start = 0; start < 1000; start += 100) segments.push_back({{"chr1", start, start + 100}, 1000, 0, 0});
    for (const std::size_t per_worker : {1, 4}) {
        test_support::TempDir dir;
        CallParams params;
        params.segments.bam_file = "in.bam";
        params.segments.fasta_file = "ref.fa";
        params.vcf.vcf = dir.file("out.vcf").string();
        auto pool = std::make_shared<RecordPool>(2, per_worker);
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
            EXPECT_GE(pool->held(worker), 1U) << "per worker " << per_worker;
            EXPECT_EQ(pool->out(worker), 0U) << "per worker " << per_worker;
        }
    }
}

}  // namespace
}  // namespace meltova::call
