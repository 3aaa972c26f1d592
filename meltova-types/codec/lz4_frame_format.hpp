#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace meltova::mpk::lz4 {

// The layout of the LZ4 frame format, for the code that reads or writes frames without the frame library. Every word
// is 32 bits, little-endian; brackets mark the parts a frame's flags declare.
//
//   frame:            magic 0x184D2204, FLG, BD, [content size: 8 bytes], [dictionary id: 4 bytes], header checksum,
//                     blocks (size word, data, [block checksum]), end mark, [content checksum]
//   skippable frame:  magic 0x184D2A50 to 0x184D2A5F, size word, that many bytes
//
// An input may hold any number of frames one after another; its content is the content of its frames in order.

constexpr std::uint32_t kFrameMagic = 0x184D2204;
// The first of the sixteen magic numbers of skippable frames: only the low four bits differ.
constexpr std::uint32_t kSkippableMagic = 0x184D2A50;
constexpr std::uint32_t kSkippableMagicMask = 0xFFFFFFF0;
constexpr std::size_t kWordSize = 4;
constexpr std::size_t kSkippableHeaderSize = 2 * kWordSize;  // magic number and size word

// The bits of the FLG byte (0x20, left clear, would make the blocks independent of each other).
constexpr std::uint8_t kVersion01 = 0x40;
constexpr std::uint8_t kBlockChecksums = 0x10;
constexpr std::uint8_t kContentSize = 0x08;
constexpr std::uint8_t kContentChecksum = 0x04;
constexpr std::uint8_t kDictionaryId = 0x01;

// Magic number, FLG, BD and header checksum; the optional fields add to it.
constexpr std::size_t kMinHeaderSize = 7;
constexpr std::size_t kContentSizeBytes = 8;
constexpr std::size_t kDictionaryIdBytes = 4;

// In a block's size word: the block is stored as it is, not compressed.
constexpr std::uint32_t kStoredBlock = 0x80000000U;
// The size word that ends a frame's blocks.
constexpr std::uint32_t kEndMark = 0;

std::uint32_t load_le32(const std::uint8_t* bytes) noexcept;
void store_le32(std::uint8_t* at, std::uint32_t value) noexcept;

// The content bytes of a block for a block size id of the BD byte: 4 to 7 stand for 64 KiB to 4 MiB; 0 for any other.
std::size_t block_bytes(unsigned size_id) noexcept;
// The BD byte of a block size id.
constexpr std::uint8_t block_descriptor(unsigned size_id) noexcept { return static_cast<std::uint8_t>(size_id << 4); }
// The header checksum byte: the second byte of the xxHash32 (seed 0) of the header from FLG to the byte before it.
std::uint8_t header_checksum(std::span<const std::uint8_t> descriptor) noexcept;

// Whether `bytes` begin with the magic number of a frame, skippable or not (false for fewer than four bytes).
bool starts_frame(std::span<const std::uint8_t> bytes) noexcept;

// What a frame header declares.
struct FrameHeader {
    std::size_t size = 0;             // the whole header, magic number and checksum included
    std::size_t max_block_bytes = 0;  // `block_bytes` of its block size id
    bool block_checksums = false;
    bool content_checksum = false;
};

// The header at the start of `bytes` when they begin with a whole LZ4 frame header whose checksum is right.
std::optional<FrameHeader> read_header(std::span<const std::uint8_t> bytes) noexcept;
// The size of the skippable frame at the start of `bytes`, its header included, when they hold it whole.
std::optional<std::size_t> skippable_frame_size(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace meltova::mpk::lz4
