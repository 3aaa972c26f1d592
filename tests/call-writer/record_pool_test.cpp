#include <atomic>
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
    RecordPool pool(2);
    EXPECT_EQ(pool.take().capacity(), 0U);  // nothing held: a new vector, no waiting

    SegmentRecords records = filled(5);
    const std::size_t capacity = records.capacity();
    const PileupMetrics* storage = records.data();
    pool.give_back(std::move(records));
    ASSERT_EQ(pool.held(), 1U);

    const SegmentRecords again = pool.take();
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(again.capacity(), capacity);
    EXPECT_EQ(again.data(), storage);
    EXPECT_EQ(pool.held(), 0U);
}

TEST(RecordPool, HoldsAtMostItsCapacityAndNoVectorWithoutStorage) {
    struct Case {
        std::size_t capacity;
        std::size_t given;
        std::size_t held;
    };
    for (const Case& c : {Case{0, 3, 0}, Case{1, 3, 1}, Case{3, 2, 2}, Case{3, 5, 3}}) {
        RecordPool pool(c.capacity);
        for (std::size_t i = 0; i < c.given; ++i) pool.give_back(filled(2));
        pool.give_back(SegmentRecords{});
        EXPECT_EQ(pool.held(), c.held) << "capacity " << c.capacity << ", given " << c.given;
    }
}

TEST(RecordPool, IsSharedByThreadsTakingAndGivingBack) {
    RecordPool pool(3);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool] {
            for (int i = 0; i < 200; ++i) {
                SegmentRecords records = pool.take();
                EXPECT_TRUE(records.empty());
                records.push_back(position({}, 10));
                pool.give_back(std::move(records));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_GE(pool.held(), 1U);
    EXPECT_LE(pool.held(), 3U);
}

// The writer hands every written segment's vector back, up to the pool's bound, and still writes every record.
TEST(RecordPool, TakesBackTheVectorsTheWriterHasWritten) {
    std::vector<sequence::ChunkRegion> segments;
    for (std::uint64_t start = 0; start < 1000; start += 100) segments.push_back({{"chr1", start, start + 100}, 1000, 0, 0});
    for (const std::size_t capacity : {1, 4, 20}) {
        test_support::TempDir dir;
        CallParams params;
        params.segments.bam_file = "in.bam";
        params.segments.fasta_file = "ref.fa";
        params.vcf.vcf = dir.file("out.vcf").string();
        auto pool = std::make_shared<RecordPool>(capacity);
        auto [sender, receiver] = ordered_channel::channel<SegmentRecords>(4);
        auto writer = writer_thread(params, segments, {}, std::move(receiver), pool);
        ASSERT_TRUE(writer.ok());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            SegmentRecords records = pool->take();
            PileupMetrics one = position({}, 10);
            one.pileup.region = segments[i];
            one.pileup.pos = segments[i].region.start + 5;
            records.push_back(std::move(one));
            ASSERT_TRUE(sender.send({i, std::move(records)}));
        }
        { auto gone = std::move(sender); }
        ASSERT_TRUE(std::move(*writer).join().ok());
        EXPECT_GE(pool->held(), 1U) << "capacity " << capacity;
        EXPECT_LE(pool->held(), capacity);
        EXPECT_TRUE(pool->take().empty());
    }
}

}  // namespace
}  // namespace meltova::call
