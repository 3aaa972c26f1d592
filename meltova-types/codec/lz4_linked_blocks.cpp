#include "meltova-types/codec/lz4_linked_blocks.hpp"

#include <algorithm>
#include <new>

#include <lz4hc.h>
#include <xxhash.h>

namespace meltova::mpk {
namespace {

// The window of LZ4: a match reaches back at most this far.
constexpr std::size_t kHistoryBytes = std::size_t{64} << 10;

constexpr std::uint32_t kMagic = 0x184D2204;
// Version 01, linked blocks, block checksums, no content size, content checksum, no dictionary id.
constexpr std::uint8_t kFlags = 0x54;
constexpr std::uint32_t kStoredBit = 0x80000000U;

void put_le32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::size_t Lz4LinkedBlocks::block_bytes() const noexcept {
    return std::size_t{1} << (8 + 2 * static_cast<unsigned>(settings_.block_size));
}

std::array<std::uint8_t, 7> Lz4LinkedBlocks::header() const noexcept {
    std::array<std::uint8_t, 7> header{};
    put_le32(header.data(), kMagic);
    header[4] = kFlags;
    header[5] = static_cast<std::uint8_t>(static_cast<unsigned>(settings_.block_size) << 4);
    header[6] = static_cast<std::uint8_t>(XXH32(header.data() + 4, 2, 0) >> 8);
    return header;
}

std::array<std::uint8_t, 8> Lz4LinkedBlocks::end(std::span<const std::uint8_t> content) noexcept {
    std::array<std::uint8_t, 8> end{};
    put_le32(end.data() + 4, XXH32(content.data(), content.size(), 0));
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
    out.resize(at + 4 + size + 4);
    std::uint8_t* word = out.data() + at;
    // One byte less than the block: a block that does not shrink is stored instead.
    const int compressed = LZ4_compress_HC_continue(stream_, block, reinterpret_cast<char*>(word + 4),
                                                    static_cast<int>(size), static_cast<int>(size) - 1);
    std::size_t stored = size;
    if (compressed > 0) {
        stored = static_cast<std::size_t>(compressed);
        put_le32(word, static_cast<std::uint32_t>(stored));
    } else {
        std::copy_n(content.data() + begin, size, word + 4);
        put_le32(word, static_cast<std::uint32_t>(size) | kStoredBit);
    }
    put_le32(word + 4 + stored, XXH32(word + 4, stored, 0));
    out.resize(at + 4 + stored + 4);
}

}  // namespace meltova::mpk
