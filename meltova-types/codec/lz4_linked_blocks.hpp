#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "meltova-types/codec/lz4_frame_format.hpp"
#include "meltova-types/codec/lz4_frame_writer.hpp"

union LZ4_streamHC_u;

namespace meltova::mpk {

// The pieces of an LZ4 frame of linked blocks (with block and content checksums) whose blocks are compressed apart
// from each other, so that any number of threads can compress them in any order. A block is compressed with only the
// 64 KiB of content before it as its dictionary: the history a decoder of linked blocks holds when it reaches the
// block. The bytes of a block therefore depend only on the content, never on how the work was split.
//
//   Lz4LinkedBlocks frame(Lz4FrameSettings::model_file());
//   out = frame.header();
//   Lz4LinkedBlocks::Compressor compressor(frame);                // one per thread
//   for (std::size_t begin = 0; begin < content.size(); begin += frame.block_bytes())
//       compressor.compress(content, begin, out);
//   append frame.end(content) to out
//
// A block whose compressed form would not be smaller is stored as it is, as the frame format allows.
class Lz4LinkedBlocks {
  public:
    explicit Lz4LinkedBlocks(Lz4FrameSettings settings) : settings_(settings) {}

    std::size_t block_bytes() const noexcept;
    // Magic number, flag byte, block descriptor and header checksum.
    std::array<std::uint8_t, lz4::kMinHeaderSize> header() const noexcept;
    // The end mark and the checksum of the frame's whole content.
    static std::array<std::uint8_t, 2 * lz4::kWordSize> end(std::span<const std::uint8_t> content) noexcept;

    // The compression state of one thread (about 256 KiB), reused from block to block.
    class Compressor {
      public:
        explicit Compressor(const Lz4LinkedBlocks& frame);
        ~Compressor();
        Compressor(const Compressor&) = delete;
        Compressor& operator=(const Compressor&) = delete;

        // Appends the block of `content` that starts at `begin` (a multiple of the block size) to `out`: its size
        // word, its bytes and its checksum. The content before `begin` is the block's history.
        void compress(std::span<const std::uint8_t> content, std::size_t begin, std::vector<std::uint8_t>& out);

      private:
        const Lz4LinkedBlocks& frame_;
        LZ4_streamHC_u* stream_;
    };

  private:
    Lz4FrameSettings settings_;
};

}  // namespace meltova::mpk
