// The writer's bytes as outside tools see them, its round trip through the reader, and its failures.
#include "io/mpk/message_pack_writer.hpp"

#include <csignal>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "io/mpk/message_pack_reader.hpp"
#include "meltova-types/codec/byte_source.hpp"
#include "meltova-types/codec/lz4_frame_source.hpp"
#include "record_fixtures.hpp"
#include "stream_support.hpp"
#include "support/device.hpp"

namespace meltova::stream_test {
namespace {

using record_stream::MessagePackReader;
using record_stream::MessagePackWriter;
using record_stream::MpkEntry;
using record_stream::MpkVcfHeader;
using record_test::from_hex;
using record_test::to_hex;
using test_support::run_command;

// Draws `count` records from one generator seeded with `seed`, so a seed always gives the same
// list and a failing index can be reproduced; the tests pick different seeds to get different
// records.
std::vector<metrics::PileupMetrics> random_records(std::size_t count, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<metrics::PileupMetrics> records;
    for (std::size_t i = 0; i < count; ++i) records.push_back(random_record(rng));
    return records;
}

// Adds the header entry, then every record in order, then finishes the stream. An ASSERT_* here
// returns from this helper only, so the calling test keeps running and its later checks meet
// whatever file was left.
void write_stream(const std::filesystem::path& path, const MpkVcfHeader& header,
                  const std::vector<metrics::PileupMetrics>& records) {
    auto writer = MessagePackWriter::create(path.string());
    ASSERT_TRUE(writer.ok()) << writer.error().one_line();
    ASSERT_TRUE(writer->add_metadata(header).ok());
    for (const auto& record : records) ASSERT_TRUE(writer->add(record).ok());
    const Status finished = writer->finish();
    ASSERT_TRUE(finished.ok()) << finished.error().one_line();
}

// Returns the frame's content after LZ4 decompression; a failed read is recorded as a test failure
// and the content read so far is still returned.
Bytes decompressed(const std::filesystem::path& path) {
    auto source = mpk::Lz4FrameSource::create(mpk::FileSource::open(path.string()).value());
    Bytes content;
    EXPECT_TRUE((*source)->read_to_end(content).ok());
    return content;
}

// The sizes of the frame's data blocks, walking their headers (the high bit marks a stored block).
std::vector<std::uint32_t> block_sizes(const Bytes& file) {
    // Starts after the seven header bytes pinned by the first test. Each block opens with a
    // little-endian word: a zero word ends the list, otherwise its low 31 bits give the block's
    // length. E.g. 0x80000010 is a 16-byte stored block, so `at` moves on by 4 for the word, 16
    // for the data and 4 for the bytes after it.
    std::vector<std::uint32_t> sizes;
    std::size_t at = 7;
    for (;;) {
        // The top byte is widened to 32 bits before its shift because, shifted as a promoted int,
        // a byte of 0x80 or more would overflow.
        const std::uint32_t word =
            file[at] | file[at + 1] << 8 | file[at + 2] << 16 | std::uint32_t{file[at + 3]} << 24;
        at += 4;
        if (word == 0) break;
        const std::uint32_t size = word & 0x7fffffffu;
        sizes.push_back(size);
        at += size + 4;
    }
    // After the zero word exactly four bytes may remain; any other count means a block was misread
    // or extra bytes were written.
    EXPECT_EQ(at + 4, file.size()) << "the content checksum ends the file";
    return sizes;
}

TEST(MessagePackWriter, WritesAFrameThatOutsideToolsReadEntryByEntry) {
    TempDir dir;
    const auto path = dir.file("s.mpk.lz4");
    write_stream(path, sample_vcf_header(), random_records(3, 1));

    const Bytes file = read_bytes(path);
    // Pins the seven frame header bytes that block_sizes skips.
    EXPECT_EQ(to_hex(std::span(file).first(7)), "04 22 4d 18 54 60 af");
    // `echo $?` turns lz4's exit status into the output, so "0\n" means its integrity test passed;
    // lz4's own messages are discarded.
    EXPECT_EQ(run_command("lz4 -t " + path.string() + " >/dev/null 2>&1; echo $?").output, "0\n");

    // Each entry must be a map with a single key naming its kind; records print their element
    // count and the keys of their second element, other entries their content as JSON. The shell
    // wraps the program in single quotes, so it must contain none.
    const std::string program = R"(
import json, msgpack, sys
for entry in msgpack.Unpacker(sys.stdin.buffer, raw=False):
    (kind, content), = entry.items()
    if kind == "Record":
        print(kind, len(content), ",".join(content[1].keys()))
    else:
        print(kind, json.dumps(content))
)";
    const auto python = run_command("lz4 -dc " + path.string() + " | /usr/bin/python3 -c '" + program + "'");
    EXPECT_EQ(python.status, 0);
    // All three records print the same line because only the count and key names appear, not the
    // random values.
    const std::string record_line =
        "Record 6 depth,baseq,mapq,mapq0,cpg,region_entropy,genotype,methylation_strand_info,methylated,denovo_adj\n";
    EXPECT_EQ(python.output,
              "Header [\"2.1.1\"]\n"
              "VcfHeader [[[\"chr1\", 248956422], [\"chrM\", 16569]], [\"sample\"], [\"source=meltova\", "
              "\"reference=ref.fa\"]]\n" +
                  record_line + record_line + record_line);
}

TEST(MessagePackWriter, LeavesOnlyTheHeaderEntriesInOneShortBlockWhenNothingIsAdded) {
    TempDir dir;
    const auto path = dir.file("empty.mpk.lz4");
    write_stream(path, MpkVcfHeader{}, {});
    // Even an empty MpkVcfHeader writes its entry, and nothing follows the two header entries.
    EXPECT_EQ(to_hex(decompressed(path)), to_hex(from_hex("81 a6 486561646572 91 a5 322e312e31"
                                                          "81 a9 566366486561646572 93 90 90 90")));
    // Content this short goes out as a single block at finish.
    EXPECT_EQ(block_sizes(read_bytes(path)).size(), 1u);

    // The reader must return the version and the empty header, then signal the end of entries as
    // an ok empty value rather than an error.
    auto stream = MessagePackReader::open(path.string()).value().read();
    ASSERT_TRUE(stream.ok()) << stream.error().one_line();
    EXPECT_EQ(stream->version, "2.1.1");
    EXPECT_EQ(stream->vcf_header, MpkVcfHeader{});
    auto end = stream->entries.next();
    ASSERT_TRUE(end.ok());
    EXPECT_FALSE(end->has_value());
}

TEST(MessagePackWriter, RandomRecordsOverSeveralBlocksReadBackEqual) {
    TempDir dir;
    const auto path = dir.file("many.mpk.lz4");
    const auto records = random_records(4000, 7);
    write_stream(path, sample_vcf_header(), records);

    const Bytes content = decompressed(path);
    // More than 2 MiB of content forces the writer into at least three blocks and the reader
    // across block borders.
    ASSERT_GT(content.size(), std::size_t{2} << 20);
    EXPECT_GE(block_sizes(read_bytes(path)).size(), 3u);
    EXPECT_EQ(run_command("lz4 -t " + path.string() + " >/dev/null 2>&1; echo $?").output, "0\n");

    auto stream = MessagePackReader::open(path.string()).value().read();
    ASSERT_TRUE(stream.ok()) << stream.error().one_line();
    EXPECT_EQ(stream->vcf_header, sample_vcf_header());
    // Records must come back in write order; the index in each message points at the first one
    // that differs.
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto item = stream->entries.next();
        ASSERT_TRUE(item.ok()) << i << ": " << item.error().one_line();
        ASSERT_TRUE(item->has_value()) << i;
        ASSERT_TRUE(**item == MpkEntry(records[i])) << i << ": " << debug_string(**item);
    }
    auto end = stream->entries.next();
    ASSERT_TRUE(end.ok()) << end.error().one_line();
    EXPECT_FALSE(end->has_value());
}

TEST(MessagePackWriter, ADroppedWriterStillLeavesACompleteStream) {
    TempDir dir;
    const auto path = dir.file("dropped.mpk.lz4");
    const auto records = random_records(2, 3);
    {
        auto writer = MessagePackWriter::create(path.string());
        ASSERT_TRUE(writer.ok());
        for (const auto& record : records) ASSERT_TRUE(writer->add(record).ok());
    }
    EXPECT_EQ(run_command("lz4 -t " + path.string() + " >/dev/null 2>&1; echo $?").output, "0\n");
    auto stream = MessagePackReader::open(path.string()).value().read();
    ASSERT_TRUE(stream.ok());
    // No VcfHeader entry was added, so the reader reports none.
    EXPECT_FALSE(stream->vcf_header.has_value());
    for (const auto& record : records) {
        auto item = stream->entries.next();
        ASSERT_TRUE(item.ok() && item->has_value());
        EXPECT_TRUE(**item == MpkEntry(record));
    }
}

TEST(MessagePackWriter, ReportsAnOutputThatCannotBeCreatedOrStarted) {
    // The chain lists the writer's context first, then the OS message with its errno.
    auto missing = MessagePackWriter::create("/nonexistent/s.mpk.lz4");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().chain(), (std::vector<std::string>{"Failed to create output /nonexistent/s.mpk.lz4",
                                                                 "No such file or directory (os error 2)"}));
    const test_support::Device device(test_support::DeviceKind::Full);
    // Skips the rest of the test where the full device is unavailable.
    SKIP_WITHOUT_DEVICE(device);
    // Creating the encoder on a device with no space fails already, before any record is added.
    auto full = MessagePackWriter::create(device.path());
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error().chain(),
              (std::vector<std::string>{"Failed to create LZ4 encoder", "No space left on device (os error 28)"}));
}

// Lowers the file size limit so that writes past it fail with EFBIG instead of stopping the process.
class FileSizeLimit {
  public:
    // Ignores SIGXFSZ before lowering the limit, so no write can cross the lower limit while the
    // signal would still end the process. Only the soft limit rlim_cur changes; the hard limit
    // stays, which lets the destructor raise it back.
    explicit FileSizeLimit(rlim_t bytes) {
        previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit lowered = previous_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Restores the limit before the handler, the reverse of the constructor, for the same reason.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_signal_);
    }

  private:
    // The limit and handler in force before the constructor ran.
    rlimit previous_{};
    void (*previous_signal_)(int) = nullptr;
};

TEST(MessagePackWriter, ReportsAFailedFinalWriteInsteadOfLeavingAShortFileSilently) {
    TempDir dir;
    const auto path = dir.file("short.mpk.lz4");
    const auto records = random_records(20, 5);
    Status finished;
    {
        auto writer = MessagePackWriter::create(path.string());
        ASSERT_TRUE(writer.ok());
        for (const auto& record : records) ASSERT_TRUE(writer->add(record).ok());
        // The adds ran at the normal limit; only finish runs under 64 bytes, so the failure comes
        // from its final write.
        FileSizeLimit limit(64);
        // `limit` is declared after the writer and destroyed first, so the writer's destructor
        // runs at the original limit.
        finished = writer->finish();
    }
    ASSERT_FALSE(finished.ok());
    // os error 27 is EFBIG, what a write past the limit returns while SIGXFSZ is ignored.
    EXPECT_EQ(finished.error().chain(), (std::vector<std::string>{"Failed to finish MessagePack file " + path.string(),
                                                                  "File too large (os error 27)"}));
}

TEST(MessagePackWriter, ReportsAFailedBlockWriteWithTheRecordsChain) {
    TempDir dir;
    const auto path = dir.file("block.mpk.lz4");
    auto writer = MessagePackWriter::create(path.string());
    ASSERT_TRUE(writer.ok());
    std::mt19937_64 rng(11);
    // Set before any record, so the first block the writer flushes past 4096 bytes fails inside
    // add.
    FileSizeLimit limit(4096);
    Status added;
    // A default Status is ok, so the loop starts; it stops at the first failed add, and 100000
    // caps it if none fails.
    for (int i = 0; i < 100000 && added.ok(); ++i) added = writer->add(random_record(rng));
    ASSERT_FALSE(added.ok());
    // The add's error wraps the entry write's error, which wraps the OS error.
    EXPECT_EQ(added.error().chain(),
              (std::vector<std::string>{"Failed to write record", "Failed to write entry to MessagePack file",
                                        "File too large (os error 27)"}));
    // After a failed block write, finish must fail too rather than report a complete stream.
    EXPECT_FALSE(writer->finish().ok());
}

}  // namespace
}  // namespace meltova::stream_test
