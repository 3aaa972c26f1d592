#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "meltova-types/codec/byte_source.hpp"
#include "meltova-types/codec/error.hpp"
#include "utils/result.hpp"

struct LZ4F_dctx_s;

namespace meltova::mpk {

// The decompressed content of one LZ4 frame, pulled from a compressed byte source as the decoder asks for it; the
// content is never held whole. Any valid frame is accepted (any block size, linked or independent blocks, with or
// without checksums); the frame library verifies the checksums the frame declares.
//
// The data ends cleanly only at the frame's end mark (and content checksum). Compressed input that runs out before
// it is an `Io` error that is NOT marked end-of-data, so a truncated frame is never mistaken for a clean end. An
// input with no byte at all is an empty content. Bytes after the frame are not read.
//
//   auto source = mpk::Lz4FrameSource::create(std::make_unique<mpk::MemorySource>(file_bytes));
//   mpk::Decoder decoder(**source);
//   MELTOVA_MPK_TRY(mpk::decode(decoder, model));
//   MELTOVA_MPK_TRY((*source)->finish());      // drain to the end mark: a cut or damaged frame is an error
//
// Ownership: owns its compressed input and the decompression state.
// Thread safety: one thread at a time; movable between threads between uses.
class Lz4FrameSource final : public ByteSource {
  public:
    static constexpr std::size_t kOutputBufferSize = 64 * 1024;

    // Fails ("Failed to create LZ4 decoder" with the library's error) when the state cannot be created.
    static Result<std::unique_ptr<Lz4FrameSource>> create(std::unique_ptr<ByteSource> compressed);
    ~Lz4FrameSource() override;

    // Decompresses and drops the rest of the content up to the frame's end mark, verifying the checksums.
    DecodeStatus finish();

    // The errors of a frame that the library refuses (`name`: the library's error name) and of one that ends before
    // its end mark.
    static Error library_error(const char* name);
    static Error truncated_error();

  protected:
    DecodeStatus underflow() override;

  private:
    Lz4FrameSource(LZ4F_dctx_s* context, std::unique_ptr<ByteSource> compressed)
        : context_(context), compressed_(std::move(compressed)), output_(kOutputBufferSize) {}

    LZ4F_dctx_s* context_;
    std::unique_ptr<ByteSource> compressed_;
    std::vector<std::uint8_t> output_;
    bool started_ = false;   // at least one compressed byte was seen
    bool finished_ = false;  // the end mark (and content checksum) was read and verified
};

}  // namespace meltova::mpk
