/*
 * Checks that ModelFrameSource, built straight from a byte buffer, gives the same decoded content
 * and the same error text as mpk::Lz4FrameSource reading the same bytes through a MemorySource.
 * The inputs include frames made with several LZ4 frame settings, the same frames with a byte
 * flipped, cut short or followed by extra bytes, several frames in a row with skippable frames
 * among them, and inputs that are no frame at all. Both sources are emptied by the same drain
 * helper, so any difference comes from the sources themselves.
 */
#include "call/ml/model_frame_source.hpp"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lz4frame.h>

#include "meltova-types/codec/lz4_frame_source.hpp"

namespace meltova::call::ml {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What a source gives up to the end of its frame: the content and the error that stopped it ("" for none).
struct Drained {
    Bytes content;
    std::string error;
};

// Reads everything, then calls finish only if reading went well, so the first error is the one
// kept; the content read before that error stays in `content`.
template <class Source>
Drained drain(Source& source) {
    Drained out;
    mpk::DecodeStatus status = source.read_to_end(out.content);
    if (status.ok()) status = source.finish();
    if (!status.ok()) out.error = status.error().message();
    return out;
}

Drained drain_with_library_checks(const Bytes& frame) {
    // Creation is expected to succeed for every input given here, even damaged ones, so every
    // error has to come out of read_to_end or finish.
    auto source = mpk::Lz4FrameSource::create(std::make_unique<mpk::MemorySource>(frame));
    EXPECT_TRUE(source.ok());
    return drain(**source);
}

Drained drain_with_own_checks(const Bytes& frame) {
    auto source = ModelFrameSource::create(frame);
    EXPECT_TRUE(source.ok());
    return drain(**source);
}

// 300 KB that compress well (a small alphabet) or not at all (uniform bytes, stored as uncompressed blocks).
Bytes content(bool compressible) {
    // The fixed seed makes the content, and so each frame and each damage offset built from it,
    // the same on every run.
    std::mt19937 rng(7);
    Bytes bytes(300000);
    // Compressible bytes are one of the four letters; otherwise each byte is the low byte of a
    // 32-bit draw.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(compressible ? "ACGT"[rng() % 4] : rng());
    return bytes;
}

// The source gives what `mpk::Lz4FrameSource` gives: the same error, and the same content (up to the error).
void expect_as_the_library(const std::string& name, const Bytes& bytes) {
    const Drained expected = drain_with_library_checks(bytes);
    const Drained got = drain_with_own_checks(bytes);
    EXPECT_EQ(got.error, expected.error) << name;
    if (expected.error.empty()) {
        EXPECT_TRUE(got.content == expected.content) << name;
    } else {
        // A damaged stored block is refused before its bytes come out, the library gives them first.
        ASSERT_LE(got.content.size(), expected.content.size()) << name;
        EXPECT_TRUE(std::equal(got.content.begin(), got.content.end(), expected.content.begin())) << name;
    }
}

Bytes compress(const Bytes& content, const LZ4F_preferences_t& preferences) {
    // The buffer starts at the worst-case size LZ4F_compressFrameBound gives for these preferences
    // and is cut down to the size actually written.
    Bytes frame(LZ4F_compressFrameBound(content.size(), &preferences));
    const std::size_t size =
        LZ4F_compressFrame(frame.data(), frame.size(), content.data(), content.size(), &preferences);
    EXPECT_FALSE(LZ4F_isError(size));
    frame.resize(size);
    return frame;
}

TEST(ModelFrameSource, GivesTheContentAndErrorsOfTheFrameLibraryForEveryDamage) {
    struct Settings {
        const char* name;
        LZ4F_blockSizeID_t block_size;
        LZ4F_blockChecksum_t block_checksum;
        LZ4F_contentChecksum_t content_checksum;
        bool content_size;
        bool compressible;
    };
    // Each row changes the block size, the block and content checksums, whether the content size
    // is written, and whether the data compresses.
    const Settings settings[] = {
        {"model file", LZ4F_max64KB, LZ4F_blockChecksumEnabled, LZ4F_contentChecksumEnabled, false, true},
        {"stored blocks", LZ4F_max64KB, LZ4F_blockChecksumEnabled, LZ4F_contentChecksumEnabled, false, false},
        {"no block checksums", LZ4F_max256KB, LZ4F_noBlockChecksum, LZ4F_contentChecksumEnabled, true, true},
        {"no content checksum", LZ4F_max64KB, LZ4F_blockChecksumEnabled, LZ4F_noContentChecksum, false, true},
        {"no checksums", LZ4F_max4MB, LZ4F_noBlockChecksum, LZ4F_noContentChecksum, true, true},
    };
    for (const Settings& s : settings) {
        LZ4F_preferences_t preferences{};
        preferences.frameInfo.blockSizeID = s.block_size;
        // Linked blocks let a block refer back to the blocks before it.
        preferences.frameInfo.blockMode = LZ4F_blockLinked;
        preferences.frameInfo.blockChecksumFlag = s.block_checksum;
        preferences.frameInfo.contentChecksumFlag = s.content_checksum;
        // 300000 is the length content() returns; 0 leaves the content size out of the header.
        preferences.frameInfo.contentSize = s.content_size ? 300000 : 0;
        preferences.compressionLevel = 9;
        const Bytes original = content(s.compressible);
        const Bytes frame = compress(original, preferences);

        std::vector<std::pair<std::string, Bytes>> cases{{"whole", frame}};
        // A flipped byte in the header and its checksum, in block data, block sizes and checksums, the end mark and
        // the content checksum.
        for (std::size_t at = 0; at < frame.size(); at += frame.size() < 64 ? 1 : frame.size() / 61 + 1) {
            Bytes damaged = frame;
            damaged[at] ^= 0x10;
            cases.emplace_back("flip at " + std::to_string(at), damaged);
        }
        // In the LZ4 frame format, bytes 4 and 5 are the flag and block-descriptor bytes. Byte 6
        // is the header checksum when no content size is stored, and otherwise the first
        // content-size byte.
        for (const std::size_t at : {4, 5, 6}) {
            Bytes damaged = frame;
            damaged[at] ^= 0x01;
            cases.emplace_back("header flip at " + std::to_string(at), damaged);
        }
        // Flips in the last eight bytes hit the end mark and, when there is one, the content
        // checksum.
        for (std::size_t back = 1; back <= 8; ++back) {
            Bytes damaged = frame;
            damaged[frame.size() - back] ^= 0x01;
            cases.emplace_back("flip " + std::to_string(back) + " from the end", damaged);
        }
        // The cuts fall inside the magic number, inside the descriptor, in the middle of the
        // blocks, and in the last few bytes.
        for (const std::size_t cut :
             {std::size_t{3}, std::size_t{6}, frame.size() / 3, frame.size() - 5, frame.size() - 4, frame.size() - 1}) {
            cases.emplace_back("cut at " + std::to_string(cut), Bytes(frame.begin(), frame.begin() + cut));
        }
        Bytes trailing = frame;
        // Five bytes that do not start a frame follow a frame that is whole.
        trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
        cases.emplace_back("bytes after the frame", trailing);

        for (const auto& [name, bytes] : cases) expect_as_the_library(std::string(s.name) + ", " + name, bytes);
        // The undamaged frame must decode to exactly the bytes that went in.
        EXPECT_TRUE(drain_with_own_checks(frame).content == original) << s.name;
    }
}

TEST(ModelFrameSource, ReadsNoBytesAsEmptyContentAndOtherBytesAsTheLibraryDoes) {
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"no bytes", {}},
        {"plain MessagePack", {0x93, 0x01, 0x02, 0x03}},
        {"a skippable frame", {0x50, 0x2A, 0x4D, 0x18, 0x02, 0x00, 0x00, 0x00, 0xAB, 0xCD}},
        {"a frame header alone", {0x04, 0x22, 0x4D, 0x18, 0x64, 0x40, 0xA7}},
    };
    for (const auto& [name, bytes] : cases) {
        const Drained expected = drain_with_library_checks(bytes);
        const Drained got = drain_with_own_checks(bytes);
        EXPECT_EQ(got.error, expected.error) << name;
        EXPECT_TRUE(got.content == expected.content) << name;
    }
    // Besides matching the library, empty input must give no error at all.
    EXPECT_EQ(drain_with_own_checks({}).error, "");
}

// Frames one after another: the content of each in turn, skippable frames skipped, a damaged later frame refused
// with the library's error, and bytes after a frame that do not start one refused.
TEST(ModelFrameSource, ReadsFrameAfterFrameAsTheFrameLibraryDoes) {
    // These are the same settings as the first row of the table above. `unchecked` changes only
    // the block size and keeps the other defaults.
    LZ4F_preferences_t model{};
    model.frameInfo.blockSizeID = LZ4F_max64KB;
    model.frameInfo.blockMode = LZ4F_blockLinked;
    model.frameInfo.blockChecksumFlag = LZ4F_blockChecksumEnabled;
    model.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
    LZ4F_preferences_t unchecked{};
    unchecked.frameInfo.blockSizeID = LZ4F_max256KB;
    const Bytes a = content(true);
    const Bytes b = content(false);
    const Bytes first = compress(a, model);
    const Bytes second = compress(b, unchecked);
    // A short third frame, made from the first 1000 bytes of `a`.
    const Bytes third = compress(Bytes(a.begin(), a.begin() + 1000), model);
    const Bytes skippable = {0x5F, 0x2A, 0x4D, 0x18, 0x03, 0x00, 0x00, 0x00, 0xAB, 0xCD, 0xEF};
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    const auto flipped = [](Bytes bytes, std::size_t at) {
        bytes[at] ^= 0x10;
        return bytes;
    };
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"three frames", join({first, second, third})},
        {"skippable frames first, between and last", join({skippable, first, skippable, third, skippable})},
        {"garbage after", join({first, {'x', 'y', 'z', 'z', 'y'}})},
        {"zeros after", join({third, Bytes(12, 0)})},
        {"two bytes after", join({first, {0x04, 0x22}})},
        {"half a frame after", join({first, Bytes(third.begin(), third.begin() + third.size() / 2)})},
        {"half a skippable frame after", join({first, Bytes(skippable.begin(), skippable.end() - 1)})},
        {"a later block damaged", join({second, flipped(first, first.size() / 2)})},
        {"a later content checksum damaged", join({first, flipped(third, third.size() - 1)})},
        {"a later header checksum damaged", join({first, flipped(third, 6)})},
    };
    for (const auto& [name, bytes] : cases) expect_as_the_library(name, bytes);

    // The skippable frame adds nothing, so the output is just the two contents one after the
    // other.
    EXPECT_TRUE(drain_with_own_checks(join({first, skippable, second})).content == join({a, b}));
    // The byte offset in the message is where the extra bytes begin, which is the length of the
    // first frame.
    EXPECT_EQ(drain_with_own_checks(join({first, Bytes(12, 0)})).error,
              "Bytes after the last LZ4 frame of the input are not a frame (from byte " + std::to_string(first.size()) +
                  " on)");
}

}  // namespace
}  // namespace meltova::call::ml
