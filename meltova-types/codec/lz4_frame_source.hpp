#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "meltova-types/codec/byte_source.hpp"
#include "meltova-types/codec/error.hpp"
#include "utils/result.hpp"

struct LZ4F_dctx_s;

namespace meltova::mpk {

// The decompressed content of the LZ4 frames of a compressed byte source, one after another, pulled as the decoder
// asks for it; the content is never held whole. Any valid frame is accepted (any block size, linked or independent
// blocks, with or without checksums); the frame library verifies the checksums the frame declares. Skippable frames
// add nothing to the content.
//
// The data ends cleanly only at the end of the input after a frame's end mark (and content checksum). Compressed
// input that runs out inside a frame is an `Io` error that is NOT marked end-of-data, so a truncated frame is never
// mistaken for a clean end; so is anything after a frame that does not start another one. An input with no byte at
// all is an empty content.
//
//   auto source = mpk::Lz4FrameSource::create(std::make_unique<mpk::MemorySource>(file_bytes));
//   mpk::Decoder decoder(**source);
//   MELTOVA_MPK_TRY(mpk::decode(decoder, model));
//   MELTOVA_MPK_TRY((*source)->finish());      // drain to the end of the input: a cut or damaged frame is an error
//
// Ownership: owns its compressed input and the decompression state.
// Thread safety: one thread at a time; movable between threads between uses.
class Lz4FrameSource final : public ByteSource {
  public:
    static constexpr std::size_t kOutputBufferSize = 64 * 1024;

    // Fails ("Failed to create LZ4 decoder" with the library's error) when the state cannot be created. `input` names
    // the input in the errors of what follows a frame (e.g. a quoted path; "the input" when empty).
    static Result<std::unique_ptr<Lz4FrameSource>> create(std::unique_ptr<ByteSource> compressed,
                                                          std::string input = {});
    ~Lz4FrameSource() override;

    // Decompresses and drops the rest of the content up to the end of the input, verifying the checksums.
    DecodeStatus finish();

    // The errors of a frame that the library refuses (`name`: the library's error name), of a frame starting at
    // `frame_start` that ends before its end mark (the first frame, at 0, or a later one), and of bytes after a frame
    // that do not start a frame (from `offset` on). `input` names the input as `create` takes it.
    static Error library_error(const char* name);
    static Error truncated_error(std::string_view input, std::uint64_t frame_start);
    static Error not_a_frame_error(std::string_view input, std::uint64_t offset);

  protected:
    DecodeStatus underflow() override;

  private:
    Lz4FrameSource(LZ4F_dctx_s* context, std::unique_ptr<ByteSource> compressed, std::string input)
        : context_(context), compressed_(std::move(compressed)), input_(std::move(input)), output_(kOutputBufferSize) {}

    // After a frame: ends the content at the end of the input, or hands the magic number of the next frame to the
    // library.
    DecodeStatus next_frame();

    LZ4F_dctx_s* context_;
    std::unique_ptr<ByteSource> compressed_;
    std::string input_;
    std::vector<std::uint8_t> output_;
    std::uint64_t read_ = 0;         // compressed bytes handed to the library
    std::uint64_t frame_start_ = 0;  // where the current frame starts
    bool between_frames_ = false;    // a frame ended; what follows is not looked at yet
    bool finished_ = false;          // the input ended after a frame, or had no byte at all
};

}  // namespace meltova::mpk
