#include "meltova-types/codec/lz4_linked_blocks.hpp"

#include <algorithm>
#include <new>

#include <lz4hc.h>
#include <xxhash.h>

#include "meltova-types/codec/lz4_frame_format.hpp"

namespace meltova::mpk {
namespace {

// The window of LZ4: a match reaches back at most this far.
constexpr std::size_t kHistoryBytes = std::size_t{64} << 10;

// Version 01, linked blocks, block checksums, no content size, content checksum, no dictionary id.
constexpr std::uint8_t kFlags = lz4::kVersion01 | lz4::kBlockChecksums | lz4::kContentChecksum;

}  // namespace

std::size_t Lz4LinkedBlocks::block_bytes() const noexcept {
    return lz4::block_bytes(static_cast<unsigned>(settings_.block_size));
}

std::array<std::uint8_t, lz4::kMinHeaderSize> Lz4LinkedBlocks::header() const noexcept {
    std::array<std::uint8_t, lz4::kMinHeaderSize> header{};
    lz4::store_le32(header.data(), lz4::kFrameMagic);
    header[4] = kFlags;
    header[5] = lz4::block_descriptor(static_cast<unsigned>(settings_.block_size));
    header[6] = lz4::header_checksum(std::span(header).subspan(4, 2));
    return header;
}

std::array<std::uint8_t, 2 * lz4::kWordSize> Lz4LinkedBlocks::end(std::span<const std::uint8_t> content) noexcept {
    std::array<std::uint8_t, 2 * lz4::kWordSize> end{};
    lz4::store_le32(end.data(), lz4::kEndMark);
    lz4::store_le32(end.data() + lz4::kWordSize, XXH32(content.data(), content.size(), 0));
    return end;
}

Lz4LinkedBlocks::Compressor::Compressor(const Lz4LinkedBlocks& frame) : frame_(frame), stream_(LZ4_createStreamHC()) {
    if (stream_ == nullptr) throw std::bad_alloc();
}

Lz4LinkedBlocks::Compressor::~Compressor() { LZ4_freeStreamHC(stream_); }

void Lz4LinkedBlocks::Compressor::compress(std::span<const std::uint8_t> content, std::size_t begin,
                                           std::vector<std::uint8_t>& out) {
    const std::size_t size = std::min(frame_.block_bytes(), content.size() - begin);
    const std::size_t history = std::min(begin, kHistoryBytes);
    const auto* block = reinterpret_cast<const char*>(content.data() + begin);
    // The history sits right before the block, so the block always continues it as one prefix.
    LZ4_resetStreamHC_fast(stream_, frame_.settings_.compression_level);
    LZ4_loadDictHC(stream_, block - history, static_cast<int>(history));

    const std::size_t at = out.size();
    constexpr std::size_t kWord = lz4::kWordSize;
    out.resize(at + kWord + size + kWord);
    std::uint8_t* word = out.data() + at;
    // One byte less than the block: a block that does not shrink is stored instead.
    const int compressed = LZ4_compress_HC_continue(stream_, block, reinterpret_cast<char*>(word + kWord),
                                                    static_cast<int>(size), static_cast<int>(size) - 1);
    std::size_t stored = size;
    if (compressed > 0) {
        stored = static_cast<std::size_t>(compressed);
        lz4::store_le32(word, static_cast<std::uint32_t>(stored));
    } else {
        std::copy_n(content.data() + begin, size, word + kWord);
        lz4::store_le32(word, static_cast<std::uint32_t>(size) | lz4::kStoredBlock);
    }
    lz4::store_le32(word + kWord + stored, XXH32(word + kWord, stored, 0));
    out.resize(at + kWord + stored + kWord);
}

}  // namespace meltova::mpk
