/*
 * Reads and checks the fixed parts of LZ4 frames: little-endian 32-bit words, block sizes from the
 * BD byte, the header checksum, and the headers of normal and skippable frames. Each parser takes
 * a span that starts at a frame and returns nullopt when the span is too short, the magic does not
 * match or the checksum fails, never reading past the span.
 */
#include "meltova-types/codec/lz4_frame_format.hpp"

#include <xxhash.h>

namespace meltova::mpk::lz4 {
namespace {

// Masking off the low four bits maps all sixteen skippable magic numbers onto kSkippableMagic.
bool is_skippable(std::uint32_t magic) { return (magic & kSkippableMagicMask) == kSkippableMagic; }

}  // namespace

std::uint32_t load_le32(const std::uint8_t* bytes) noexcept {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

void store_le32(std::uint8_t* at, std::uint32_t value) noexcept {
    for (std::size_t i = 0; i < kWordSize; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::size_t block_bytes(unsigned size_id) noexcept {
    // Id 4 gives 1 << 16, 64 KiB; id 7 gives 1 << 22, 4 MiB.
    return size_id >= 4 && size_id <= 7 ? std::size_t{1} << (8 + 2 * size_id) : 0;
}

std::uint8_t header_checksum(std::span<const std::uint8_t> descriptor) noexcept {
    // The shift and the narrowing cast keep the second byte of the hash.
    return static_cast<std::uint8_t>(XXH32(descriptor.data(), descriptor.size(), 0) >> 8);
}

bool starts_frame(std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.size() < kWordSize) return false;
    const std::uint32_t magic = load_le32(bytes.data());
    return magic == kFrameMagic || is_skippable(magic);
}

std::optional<FrameHeader> read_header(std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.size() < kMinHeaderSize || load_le32(bytes.data()) != kFrameMagic) return std::nullopt;
    const std::uint8_t flags = bytes[kWordSize];
    FrameHeader header;
    // The content-size flag adds 8 bytes and the dictionary-id flag 4, e.g. 7 + 8 = 15 with
    // content size alone.
    header.size = kMinHeaderSize + ((flags & kContentSize) != 0 ? kContentSizeBytes : 0) +
                  ((flags & kDictionaryId) != 0 ? kDictionaryIdBytes : 0);
    if (bytes.size() < header.size) return std::nullopt;
    // The checksum covers FLG up to the byte before it: the header minus the magic word and the
    // checksum byte itself.
    if (header_checksum(bytes.subspan(kWordSize, header.size - kWordSize - 1)) != bytes[header.size - 1]) {
        return std::nullopt;
    }
    // The block size id is bits 4 to 6 of BD; an id outside 4 to 7 yields 0.
    header.max_block_bytes = block_bytes((bytes[kWordSize + 1] >> 4) & 0x07);
    header.block_checksums = (flags & kBlockChecksums) != 0;
    header.content_checksum = (flags & kContentChecksum) != 0;
    return header;
}

std::optional<std::size_t> skippable_frame_size(std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.size() < kSkippableHeaderSize || !is_skippable(load_le32(bytes.data()))) return std::nullopt;
    const std::size_t size = load_le32(bytes.data() + kWordSize);
    // The subtraction cannot wrap because the span was checked to hold the eight header bytes
    // above.
    if (size > bytes.size() - kSkippableHeaderSize) return std::nullopt;
    return kSkippableHeaderSize + size;
}

}  // namespace meltova::mpk::lz4
