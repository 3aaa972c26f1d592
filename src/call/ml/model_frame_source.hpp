#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "meltova-types/codec/byte_source.hpp"
#include "meltova-types/codec/error.hpp"
#include "utils/result.hpp"

struct LZ4F_dctx_s;
struct XXH32_state_s;

namespace meltova::call::ml {

// The decompressed content of the LZ4 frames of bytes held whole in memory (a model file's bytes or the built-in
// copy), pulled as the decoder asks for it: `mpk::Lz4FrameSource` over memory, with the same content and the same
// errors, except that the block and content checksums are verified here with xxHash rather than by the frame library,
// whose own checksum code is several times slower than its decompression. A block's checksum is checked before the
// block reaches the library ("LZ4 frame decompression failed: ERROR_blockChecksum_invalid"), the content checksum
// when the library reads the end mark, failing that read and its last content ("...: ERROR_contentChecksum_invalid").
// A frame whose bytes do not start with a whole frame header of the LZ4 frame format, or whose header checksum is
// wrong, goes to the library with its own checks, which reports it as before; skippable frames go to the library,
// which skips them. A block header the library refuses is passed on unchecked.
//
// Ownership: the bytes are not owned and must outlive the source.
// Thread safety: one thread at a time.
class ModelFrameSource final : public mpk::ByteSource {
  public:
    // Fails ("Failed to create LZ4 decoder" with the library's error) when the state cannot be created. `input` names
    // the bytes in the errors of what follows a frame (e.g. a quoted path; "the input" when empty).
    static Result<std::unique_ptr<ModelFrameSource>> create(std::span<const std::uint8_t> bytes,
                                                            std::string input = {});
    ~ModelFrameSource() override;

    // The content bytes consumed so far.
    std::uint64_t position() const noexcept { return given_ - window().size(); }

    // Decompresses and drops the rest of the content up to the end of the bytes, verifying the checksums.
    mpk::DecodeStatus finish();

  protected:
    mpk::DecodeStatus underflow() override;

  private:
    ModelFrameSource(LZ4F_dctx_s* context, XXH32_state_s* content, std::span<const std::uint8_t> bytes,
                     std::string input);

    // Sets up the checks of the frame that starts where the library reads next.
    void begin_frame();
    // Checks the next block (or the end mark) and lets the library read up to its end.
    mpk::DecodeStatus check_next_part();
    // After a frame: ends the content at the end of the bytes, or begins the frame that follows.
    mpk::DecodeStatus next_frame();

    LZ4F_dctx_s* context_;
    XXH32_state_s* content_;
    std::span<const std::uint8_t> bytes_;
    std::string input_;
    std::vector<std::uint8_t> output_;
    std::uint64_t given_ = 0;  // content bytes given out in windows
    std::size_t taken_ = 0;    // bytes the library has read
    std::size_t checked_ = 0;  // bytes the library may read
    // Of the current frame:
    std::size_t frame_start_ = 0;  // where it starts
    bool verify_ = false;          // checksums verified here (a whole LZ4 frame header with a correct checksum)
    bool block_checksums_ = false;
    bool content_checksum_ = false;
    std::size_t max_block_size_ = 0;
    static constexpr std::size_t kNoEndMark = static_cast<std::size_t>(-1);
    std::size_t end_mark_ = kNoEndMark;  // where the end mark starts, once checked
    bool checking_ = false;              // parts are left to check
    bool between_frames_ = false;        // a frame ended; what follows is not looked at yet
    bool finished_ = false;              // the bytes ended after a frame, or there were none
};

}  // namespace meltova::call::ml
