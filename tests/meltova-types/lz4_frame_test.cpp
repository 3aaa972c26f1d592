/*
 * Exercises LZ4 frame writing and reading in the mpk codec, checked against the lz4 command-line
 * tool. Content goes in through compress, which feeds an Lz4FrameWriter over a VectorSink in
 * growing pieces. It comes back through decompress, which reads an Lz4FrameSource to the end and
 * returns the bytes with the error text, empty on success. The tests cover the header and block
 * layout of both settings, frames built from blocks compressed apart with Lz4LinkedBlocks, frames
 * written by the tool, concatenated and skippable frames, truncation and damage, and decoding
 * values straight from a frame source.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "codec_test_types.hpp"
#include "meltova-types/codec/byte_sink.hpp"
#include "meltova-types/codec/byte_source.hpp"
#include "meltova-types/codec/codec.hpp"
#include "meltova-types/codec/lz4_frame_source.hpp"
#include "meltova-types/codec/lz4_frame_writer.hpp"
#include "meltova-types/codec/lz4_linked_blocks.hpp"
#include "support/bytes.hpp"
#include "support/command.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace meltova::codec_test {
namespace {

using mpk::Lz4FrameSettings;
using test_support::Bytes;
using test_support::concat;
using test_support::read_bytes;
using test_support::run_command;
using test_support::StandardError;
using test_support::TempDir;
using test_support::text_bytes;
using test_support::to_hex;
using test_support::write_file;

// Content that compresses a little but not to nothing, so blocks have real size.
Bytes content_of(std::size_t size) {
    Bytes bytes(size);
    // A fixed seed gives the same content on every call, so frames can be compared across calls.
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        // Linear congruential step; the unsigned arithmetic wraps modulo 2^32.
        state = state * 1103515245u + 12345u;
        // Bits 16 and 17 of the state pick an index from 0 to 3, so every byte is one of the four
        // letters.
        bytes[i] = static_cast<std::uint8_t>("ACGT"[(state >> 16) & 3]);
    }
    return bytes;
}

Bytes compress(std::span<const std::uint8_t> content, Lz4FrameSettings settings) {
    auto sink = std::make_unique<mpk::VectorSink>();
    // The writer takes ownership of the sink, so a raw pointer is kept to collect the bytes. It
    // stays valid while the writer lives, which covers the take() at the end.
    mpk::VectorSink* raw = sink.get();
    auto writer = mpk::Lz4FrameWriter::create(std::move(sink), settings);
    EXPECT_TRUE(writer.ok());
    // Feed in uneven pieces, as an encoder flushing entries would.
    std::size_t done = 0;
    // Piece sizes grow as 1, 10, 37, 118, 361, and so on. Writes therefore both split blocks and
    // span several of them.
    std::size_t piece = 1;
    while (done < content.size()) {
        const std::size_t n = std::min(piece, content.size() - done);
        EXPECT_TRUE((*writer)->write(content.subspan(done, n)).ok());
        done += n;
        piece = piece * 3 + 7;
    }
    // The sink holds the complete frame only after finish has written its end.
    EXPECT_TRUE((*writer)->finish().ok());
    return raw->take();
}

// Reads the whole content of the frames of `compressed`; the error message when reading fails.
std::pair<Bytes, std::string> decompress(std::unique_ptr<mpk::ByteSource> compressed) {
    auto source = mpk::Lz4FrameSource::create(std::move(compressed));
    EXPECT_TRUE(source.ok());
    Bytes content;
    // On failure, content still holds what was decoded before the error; some tests compare that
    // as a prefix.
    const mpk::DecodeStatus status = (*source)->read_to_end(content);
    return {content, status.ok() ? std::string() : status.error().message()};
}

// Same as above, for frames held in memory.
std::pair<Bytes, std::string> decompress(const Bytes& frames) {
    return decompress(std::make_unique<mpk::MemorySource>(frames));
}

TEST(Lz4FrameWriter, WritesTheRecordStreamHeaderAndAFrameTheLz4ToolAccepts) {
    TempDir dir;
    // Just over three 1 MiB blocks, so the frame has full blocks and a short last one.
    const Bytes content = content_of(3 * 1048576 + 12345);
    const Bytes frame = compress(content, Lz4FrameSettings::record_stream());
    // The first seven bytes are the frame header for the record-stream settings, compared byte for
    // byte.
    EXPECT_EQ(to_hex(std::span(frame).subspan(0, 7)), "04 22 4d 18 54 60 af");
    write_file(dir.file("stream.mpk.lz4"), frame);
    // lz4 -t checks the frame without writing output. Standard error is captured so that it is
    // printed if the check fails.
    const auto tested = run_command("lz4 -t " + dir.file("stream.mpk.lz4").string(), StandardError::Capture);
    EXPECT_EQ(tested.status, 0) << tested.output;
    const auto restored =
        run_command("lz4 -d -q -f " + dir.file("stream.mpk.lz4").string() + " " + dir.file("restored").string(),
                    StandardError::Capture);
    ASSERT_EQ(restored.status, 0) << restored.output;
    // The file the tool decompressed must equal the content exactly.
    EXPECT_EQ(read_bytes(dir.file("restored")), content);
}

TEST(Lz4FrameWriter, WritesFullOneMebibyteBlocksAndAShortLastOne) {
    // Two full 1 MiB blocks plus 10 bytes, so three blocks are expected.
    const Bytes content = content_of(2 * 1048576 + 10);
    const Bytes frame = compress(content, Lz4FrameSettings::record_stream());
    // Walk the blocks: 4-byte size (high bit: stored), data, 4-byte block checksum; then the end mark and checksum.
    std::size_t at = 7;
    std::vector<std::uint32_t> sizes;
    for (;;) {
        ASSERT_LE(at + 4, frame.size());
        // Little-endian 32-bit size word. The top byte is cast first so that shifting it by 24
        // stays out of signed int.
        const std::uint32_t word = frame[at] | (frame[at + 1] << 8) | (frame[at + 2] << 16) |
                                   (static_cast<std::uint32_t>(frame[at + 3]) << 24);
        at += 4;
        // A zero word is the end mark.
        if (word == 0) break;
        // Masking off the stored flag leaves the byte count of the block's data.
        const std::uint32_t size = word & 0x7fffffffu;
        sizes.push_back(size);
        // Skips the block's data and its 4-byte checksum.
        at += size + 4;
    }
    EXPECT_EQ(sizes.size(), 3u);
    // Exactly one 4-byte content checksum must follow the end mark.
    EXPECT_EQ(at + 4, frame.size());
    EXPECT_EQ(decompress(frame).first, content);
}

TEST(Lz4FrameWriter, WritesModelFilesWithSixtyFourKibibyteBlocks) {
    TempDir dir;
    // 300000 bytes make four full 64 KiB blocks and a fifth of 300000 - 262144 = 37856 bytes.
    const Bytes content = content_of(300000);
    const Bytes frame = compress(content, Lz4FrameSettings::model_file());
    // The model-file header differs from the record-stream one, and the tool must still accept the
    // frame.
    EXPECT_EQ(to_hex(std::span(frame).subspan(0, 7)), "04 22 4d 18 54 40 ae");
    write_file(dir.file("model.mpk.lz4"), frame);
    const auto tested = run_command("lz4 -t " + dir.file("model.mpk.lz4").string(), StandardError::Capture);
    EXPECT_EQ(tested.status, 0) << tested.output;
    EXPECT_EQ(decompress(frame).first, content);
}

// The frame of `content` with every block compressed by a compressor of its own, the blocks taken last to first.
Bytes linked_frame_backwards(std::span<const std::uint8_t> content) {
    const mpk::Lz4LinkedBlocks frame(Lz4FrameSettings::model_file());
    // Ceiling division. For example, 300000 bytes in 65536-byte blocks give (300000 + 65535) /
    // 65536 = 5 blocks, and empty content gives 0.
    const std::size_t blocks = (content.size() + frame.block_bytes() - 1) / frame.block_bytes();
    std::vector<Bytes> compressed(blocks);
    // Counts i down from blocks - 1 to 0; the i-- > 0 form ends cleanly with an unsigned index.
    for (std::size_t i = blocks; i-- > 0;) {
        // A fresh compressor for each block, so nothing carries over from earlier calls.
        mpk::Lz4LinkedBlocks::Compressor compressor(frame);
        // compress gets the whole content and the block's offset, so it can reach the preceding
        // block's bytes through the content itself.
        compressor.compress(content, i * frame.block_bytes(), compressed[i]);
    }
    const auto header = frame.header();
    Bytes out(header.begin(), header.end());
    // Blocks are laid out in ascending order, whatever order they were made in.
    for (const Bytes& block : compressed) out.insert(out.end(), block.begin(), block.end());
    // end takes the content, so the trailer is computed from all of it rather than from the
    // blocks.
    const auto end = mpk::Lz4LinkedBlocks::end(content);
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

// Blocks compressed apart, in any order, give one frame that the lz4 tool and the frame library read back, with the
// model file's header; content that does not shrink is stored as it is. Sizes: none, less than a block, exactly
// one, several with a short last block; noise that does not compress.
TEST(Lz4LinkedBlocks, CompressBlocksApartIntoOneFrameThatReadsBack) {
    TempDir dir;
    Bytes noise(150000);
    // A xorshift generator with shifts 13, 7 and 17 gives noise that does not shrink.
    std::uint64_t state = 88172645463325252ULL;
    for (std::uint8_t& byte : noise) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<std::uint8_t>(state);
    }
    const std::vector<std::pair<std::string, Bytes>> cases = {{"empty", {}},
                                                              {"short", content_of(1000)},
                                                              {"one block", content_of(65536)},
                                                              {"several", content_of(300000)},
                                                              {"noise", noise}};
    const mpk::Lz4LinkedBlocks frame(Lz4FrameSettings::model_file());
    const auto header = frame.header();
    for (const auto& [name, content] : cases) {
        Bytes in_order(header.begin(), header.end());
        // A single compressor takes every block of a case in order, to be compared with the frame
        // built from fresh compressors in reverse order.
        mpk::Lz4LinkedBlocks::Compressor compressor(frame);
        // Empty content writes no block, so the frame is just the header and the end.
        for (std::size_t begin = 0; begin < content.size(); begin += frame.block_bytes()) {
            compressor.compress(content, begin, in_order);
        }
        const auto end = mpk::Lz4LinkedBlocks::end(content);
        in_order.insert(in_order.end(), end.begin(), end.end());
        EXPECT_EQ(to_hex(std::span(in_order).subspan(0, 7)), "04 22 4d 18 54 40 ae") << name;
        // Equal frames show that a block's bytes depend only on the content and the offset, not on
        // the compressor's history or on the order of the blocks.
        EXPECT_TRUE(in_order == linked_frame_backwards(content)) << name;

        const auto [restored, error] = decompress(in_order);
        EXPECT_EQ(error, "") << name;
        EXPECT_TRUE(restored == content) << name;
        write_file(dir.file("frame.lz4"), in_order);
        const auto tested = run_command("lz4 -t " + dir.file("frame.lz4").string(), StandardError::Capture);
        EXPECT_EQ(tested.status, 0) << name << ": " << tested.output;
    }
    Bytes stored;
    mpk::Lz4LinkedBlocks::Compressor compressor(frame);
    // Only the first block of the noise is compressed.
    compressor.compress(noise, 0, stored);
    // A block that would not shrink is stored: the size word, the full 65536 raw bytes, and the
    // checksum.
    EXPECT_EQ(stored.size(), 4 + frame.block_bytes() + 4);
    // The top byte of the little-endian size word carries the stored flag in its high bit.
    EXPECT_EQ(stored[3], 0x80);
}

// Later blocks find their matches in the block before them, as a decoder of linked blocks allows.
TEST(Lz4LinkedBlocks, CompressesABlockAgainstTheOneBeforeIt) {
    const mpk::Lz4LinkedBlocks frame(Lz4FrameSettings::model_file());
    // The second block starts with the first from its byte 1,000 on, within the reach of a match.
    const Bytes block = content_of(frame.block_bytes());
    Bytes content = block;
    // The second block is the first rotated by 1000 bytes, so almost all of it matches the first
    // block within reach.
    content.insert(content.end(), block.begin() + 1000, block.end());
    content.insert(content.end(), block.begin(), block.begin() + 1000);
    mpk::Lz4LinkedBlocks::Compressor compressor(frame);
    Bytes first;
    Bytes second;
    compressor.compress(content, 0, first);
    compressor.compress(content, frame.block_bytes(), second);
    // The first block has no earlier block to match and stays large. The second, built from
    // matches into the first, comes to under 1000 bytes.
    EXPECT_GT(first.size(), std::size_t{10000});
    EXPECT_LT(second.size(), std::size_t{1000});
}

TEST(Lz4FrameSource, ReadsFramesWrittenByTheLz4Tool) {
    TempDir dir;
    const Bytes content = content_of(5 * 1048576 + 3);
    write_file(dir.file("plain"), content);
    // The tool writes frames with other block sizes, linked blocks (-BD), block checksums (-BX), a
    // stored content size, or no content checksum, and each must read back.
    for (const std::string options : {"", "-BD", "-B4 --no-frame-crc", "-9 -BX --content-size", "--no-frame-crc -B5"}) {
        const auto made = run_command(
            "lz4 -q -f " + options + " " + dir.file("plain").string() + " " + dir.file("plain.lz4").string(),
            StandardError::Capture);
        ASSERT_EQ(made.status, 0) << options << ": " << made.output;
        const auto [restored, error] = decompress(read_bytes(dir.file("plain.lz4")));
        EXPECT_EQ(error, "") << options;
        EXPECT_TRUE(restored == content) << options;
    }
}

TEST(Lz4FrameSource, TreatsATruncatedFrameAsAnErrorNotAsTheEnd) {
    const Bytes content = content_of(1048576 + 5000);
    const Bytes frame = compress(content, Lz4FrameSettings::record_stream());
    // Cut inside the header, inside a block, after the first complete block, before the end mark, inside the
    // content checksum.
    const std::size_t first_block_end =
        7 + 4 + (Bytes::size_type{frame[7]} | (frame[8] << 8) | (frame[9] << 16) | ((frame[10] & 0x7f) << 24)) + 4;
    for (const std::size_t cut :
         {std::size_t{5}, std::size_t{100}, first_block_end, frame.size() - 8, frame.size() - 1}) {
        const Bytes truncated(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(cut));
        auto source = mpk::Lz4FrameSource::create(std::make_unique<mpk::MemorySource>(truncated));
        ASSERT_TRUE(source.ok());
        Bytes out;
        const mpk::DecodeStatus status = (*source)->read_to_end(out);
        ASSERT_FALSE(status.ok()) << "cut at " << cut;
        // Truncation must not look like a clean end of data, or a cut file would read as a
        // shorter, complete one.
        EXPECT_FALSE(status.error().end_of_data()) << "cut at " << cut;
        EXPECT_EQ(status.error().message(), "LZ4 frame is truncated: the data ends before the frame's end mark");
    }
}

TEST(Lz4FrameSource, ReportsDamagedBlocksAndChecksums) {
    const Bytes content = content_of(200000);
    const Bytes frame = compress(content, Lz4FrameSettings::record_stream());
    // Flips bits in the last header byte, inside the first block, and in the trailing checksum.
    // Each must fail with the library's error name after the fixed prefix.
    for (const std::size_t at : {std::size_t{6}, std::size_t{50}, frame.size() - 2}) {
        Bytes damaged = frame;
        damaged[at] ^= 0x5a;
        const auto [restored, error] = decompress(damaged);
        EXPECT_TRUE(error.rfind("LZ4 frame decompression failed: ERROR_", 0) == 0) << at << ": " << error;
    }
    // Text that is not an LZ4 frame is refused at its first bytes.
    const auto [restored, error] = decompress(text_bytes("##fileformat=VCFv4.2\n"));
    EXPECT_EQ(error, "LZ4 frame decompression failed: ERROR_frameType_unknown");
}

// A skippable frame of the given magic number (0x184D2A50 + `nibble`) that declares `declared` bytes and holds `held`.
Bytes skippable_frame(std::uint8_t nibble, std::uint32_t declared, std::size_t held) {
    // The magic number in little-endian order. The low nibble of the first byte selects one of the
    // sixteen skippable magic values.
    Bytes frame = {static_cast<std::uint8_t>(0x50 + nibble), 0x2A, 0x4D, 0x18};
    // The declared size, as four little-endian bytes.
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<std::uint8_t>(declared >> (8 * i)));
    // When held is less than declared, the frame is cut short, as in the half-skippable-frame
    // case.
    frame.resize(frame.size() + held, 0xEE);
    return frame;
}

// Frames one after another read as one content, skippable frames adding nothing; anything after a frame must start
// a frame too. Each input is read from memory and from a file three bytes at a time (so that magic numbers straddle
// reads), and the lz4 tool decodes the same content or refuses the same inputs.
TEST(Lz4FrameSource, ReadsFrameAfterFrameAndRefusesBytesAfterAFrameThatAreNotOne) {
    TempDir dir;
    const Bytes a = content_of(150000);
    Bytes b = content_of(70000);
    std::reverse(b.begin(), b.end());
    const Bytes a_frame = compress(a, Lz4FrameSettings::record_stream());
    const Bytes b_frame = compress(b, Lz4FrameSettings::model_file());
    // Empty content still makes a whole frame, with a header and an end.
    const Bytes empty_frame = compress({}, Lz4FrameSettings::record_stream());
    Bytes damaged_b = b_frame;
    damaged_b[b_frame.size() / 2] ^= 0x5a;
    // The errors name the byte where the first frame ends, because the bad input starts there.
    const std::string not_a_frame = "Bytes after the last LZ4 frame of the input are not a frame (from byte " +
                                    std::to_string(a_frame.size()) + " on)";
    const std::string truncated =
        "LZ4 frame is truncated: the input ends inside the frame that starts at byte " + std::to_string(a_frame.size());
    struct Case {
        std::string name;
        Bytes input;
        Bytes content;      // all of it, or what comes out at least before the error
        std::string error;  // "" for none
        // False where the tool is known not to refuse the input.
        bool tool_agrees = true;
    };
    const std::vector<Case> cases = {
        {"no bytes", {}, {}, ""},
        {"two frames", concat({a_frame, b_frame}), concat({a, b}), ""},
        {"three frames, one empty", concat({b_frame, empty_frame, a_frame}), concat({b, a}), ""},
        {"skippable frames around and between",
         concat({skippable_frame(0, 3, 3), a_frame, skippable_frame(15, 0, 0), b_frame, skippable_frame(7, 10, 10)}),
         concat({a, b}), ""},
        {"garbage after", concat({a_frame, text_bytes("garbage!")}), a, not_a_frame},
        {"zeros after", concat({a_frame, Bytes(16, 0)}), a, not_a_frame},
        {"three bytes of a magic number after", concat({a_frame, {0x04, 0x22, 0x4D}}), a, not_a_frame},
        {"half a frame after", concat({a_frame, Bytes(b_frame.begin(), b_frame.begin() + b_frame.size() / 2)}), a,
         truncated},
        {"a frame header alone after", concat({a_frame, Bytes(b_frame.begin(), b_frame.begin() + 7)}), a, truncated},
        // The lz4 tool skips a skippable frame by seeking and misses that it is cut.
        {"half a skippable frame after", concat({a_frame, skippable_frame(1, 100, 10)}), a, truncated, false},
        {"a damaged frame after", concat({a_frame, damaged_b}), a, "LZ4 frame decompression failed: ERROR_"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("input.lz4").string();
        write_file(path, c.input);
        // A file source that reads three bytes at a time.
        auto file = mpk::FileSource::open(path, 3);
        ASSERT_TRUE(file.ok());
        // Both calls run; the file source is moved into the second one.
        for (const auto& [restored, error] : {decompress(c.input), decompress(std::move(*file))}) {
            // An expected error is matched as a prefix, so the damaged case only has to match up
            // to "ERROR_". An empty expectation requires an empty message.
            EXPECT_EQ(error.substr(0, c.error.empty() ? std::string::npos : c.error.size()), c.error) << c.name;
            if (c.error.empty()) {
                EXPECT_TRUE(restored == c.content) << c.name;
            } else {
                // On failure, the output must begin with the expected content; more may have come
                // out before the error.
                ASSERT_GE(restored.size(), c.content.size()) << c.name;
                EXPECT_TRUE(std::equal(c.content.begin(), c.content.end(), restored.begin())) << c.name;
            }
        }
        if (!c.tool_agrees) continue;
        const auto tested = run_command("lz4 -t " + path, StandardError::Capture);
        // The tool's check must succeed exactly when no error is expected.
        EXPECT_EQ(tested.status == 0, c.error.empty()) << c.name << ": " << tested.output;
        if (c.error.empty()) {
            // -dc writes the decoded content to standard output, which is redirected here to a
            // file.
            ASSERT_EQ(run_command("lz4 -dc " + path + " > " + dir.file("content").string()).status, 0) << c.name;
            EXPECT_TRUE(read_bytes(dir.file("content")) == c.content) << c.name;
        }
    }
}

TEST(Lz4FrameSource, StreamsValuesAcrossBlockBoundariesIntoTheDecoder) {
    mpk::Encoder encoder;
    const std::size_t count = 150000;  // about 2.3 MiB of content: values straddle blocks and windows
    for (std::size_t i = 0; i < count; ++i) {
        mpk::encode(encoder, Contig{"contig_" + std::to_string(i), static_cast<std::uint32_t>(i * 7919)});
    }
    const Bytes frame = compress(encoder.bytes(), Lz4FrameSettings::record_stream());
    auto source = mpk::Lz4FrameSource::create(std::make_unique<mpk::MemorySource>(frame));
    ASSERT_TRUE(source.ok());
    for (std::size_t i = 0; i < count; ++i) {
        // A fresh decoder for each value reads from the same source, which keeps its position
        // between them.
        mpk::Decoder decoder(**source);
        Contig contig;
        const mpk::DecodeStatus status = mpk::decode(decoder, contig);
        ASSERT_TRUE(status.ok()) << i << ": " << status.error().message();
        ASSERT_EQ(contig.length, static_cast<std::uint32_t>(i * 7919));
    }
    mpk::Decoder decoder(**source);
    Contig past_end;
    // After the last value, decoding fails with end_of_data, the clean end that a truncated frame
    // must not give.
    const mpk::DecodeStatus end = mpk::decode(decoder, past_end);
    ASSERT_FALSE(end.ok());
    EXPECT_TRUE(end.error().end_of_data());
}

TEST(Lz4FrameSource, FinishDrainsToTheEndMarkAndCatchesACutAfterTheLastValue) {
    mpk::Encoder encoder;
    mpk::encode(encoder, Model{{1, 2, 3}, 0.5, 0.25});
    const Bytes padding = content_of(100000);  // trailing content after the one value is not looked at
    Bytes content(encoder.bytes().begin(), encoder.bytes().end());
    content.insert(content.end(), padding.begin(), padding.end());
    const Bytes frame = compress(content, Lz4FrameSettings::model_file());
    for (const bool cut : {false, true}) {
        // The cut drops the last four bytes of the frame.
        const Bytes input = cut ? Bytes(frame.begin(), frame.end() - 4) : frame;
        auto source = mpk::Lz4FrameSource::create(std::make_unique<mpk::MemorySource>(input));
        ASSERT_TRUE(source.ok());
        mpk::Decoder decoder(**source);
        Model model;
        // Decoding the value reads only the start of the content; the padding is still unread.
        ASSERT_TRUE(mpk::decode(decoder, model).ok());
        EXPECT_EQ(model, (Model{{1, 2, 3}, 0.5, 0.25}));
        // finish must read through the padding to the end mark and check it, so only the cut frame
        // makes it fail.
        EXPECT_EQ((*source)->finish().ok(), !cut);
    }
}

TEST(Lz4FrameFiles, WriteThroughAFileSinkAndReadThroughAFileSource) {
    TempDir dir;
    const std::string path = dir.file("out.mpk.lz4").string();
    const Bytes content = content_of(100000);
    {
        auto sink = mpk::FileSink::create(path);
        ASSERT_TRUE(sink.ok());
        auto writer = mpk::Lz4FrameWriter::create(std::move(*sink), Lz4FrameSettings::record_stream());
        ASSERT_TRUE(writer.ok());
        ASSERT_TRUE((*writer)->write(content).ok());
        // Released without finish: the destructor ends the frame.
    }
    // Opened without a read size, unlike the three-byte reads used elsewhere.
    auto file = mpk::FileSource::open(path);
    ASSERT_TRUE(file.ok());
    auto source = mpk::Lz4FrameSource::create(std::move(*file));
    ASSERT_TRUE(source.ok());
    Bytes restored;
    ASSERT_TRUE((*source)->read_to_end(restored).ok());
    EXPECT_EQ(restored, content);

    // Opening a missing file and creating a file in a missing directory must both fail.
    EXPECT_FALSE(mpk::FileSource::open(dir.file("missing").string()).ok());
    EXPECT_FALSE(mpk::FileSink::create(dir.file("no/such/dir").string()).ok());
}

}  // namespace
}  // namespace meltova::codec_test
