/*
 * Serves decompressed bytes through ByteSource::underflow, feeding the compressed source's window
 * to LZ4F_decompress and exposing each batch of output, at most kOutputBufferSize bytes, as the
 * window. Two flags steer it: between_frames_ is set when the library reports a frame's end, after
 * which next_frame reads the next magic number or meets the end of the input, and finished_ ends
 * the content. read_ counts compressed bytes given to the library and supplies the offsets in
 * errors.
 */
#include "meltova-types/codec/lz4_frame_source.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <lz4frame.h>

#include "meltova-types/codec/lz4_frame_format.hpp"

namespace meltova::mpk {

Result<std::unique_ptr<Lz4FrameSource>> Lz4FrameSource::create(std::unique_ptr<ByteSource> compressed,
                                                               std::string input) {
    LZ4F_dctx* context = nullptr;
    // On success the new source owns the context and frees it in its destructor.
    const std::size_t created = LZ4F_createDecompressionContext(&context, LZ4F_VERSION);
    if (LZ4F_isError(created)) {
        return Report(LZ4F_getErrorName(created)).context("Failed to create LZ4 decoder");
    }
    return std::unique_ptr<Lz4FrameSource>(new Lz4FrameSource(context, std::move(compressed), std::move(input)));
}

Lz4FrameSource::~Lz4FrameSource() { LZ4F_freeDecompressionContext(context_); }

Error Lz4FrameSource::library_error(const char* name) {
    return Error::io(fmt::format("LZ4 frame decompression failed: {}", name));
}

namespace {

std::string_view input_name(std::string_view input) { return input.empty() ? "the input" : input; }

}  // namespace

Error Lz4FrameSource::truncated_error(std::string_view input, std::uint64_t frame_start) {
    // Offset 0 is the first frame, whose message names neither the input nor an offset.
    if (frame_start == 0) return Error::io("LZ4 frame is truncated: the data ends before the frame's end mark");
    return Error::io(fmt::format("LZ4 frame is truncated: {} ends inside the frame that starts at byte {}",
                                 input_name(input), frame_start));
}

Error Lz4FrameSource::not_a_frame_error(std::string_view input, std::uint64_t offset) {
    return Error::io(fmt::format("Bytes after the last LZ4 frame of {} are not a frame (from byte {} on)",
                                 input_name(input), offset));
}

DecodeStatus Lz4FrameSource::underflow() {
    // Gives the library a valid address to pass with an input size of zero when the window is
    // empty.
    static constexpr std::uint8_t kNoInput = 0;
    for (;;) {
        if (finished_) {
            set_window({});
            return {};
        }
        if (between_frames_) {
            MELTOVA_MPK_TRY(next_frame());
            continue;
        }
        // Output the frame library still holds comes out even without new input.
        const auto in = compressed_->window();
        std::size_t out_size = output_.size();
        std::size_t in_size = in.size();
        // On return out_size and in_size hold what the library wrote and took; a hint of zero
        // means the frame ended.
        const std::size_t hint =
            LZ4F_decompress(context_, output_.data(), &out_size, in.empty() ? &kNoInput : in.data(), &in_size, nullptr);
        // Only the bytes the library took are consumed; the rest stay in the window for the next
        // pass.
        compressed_->consume(in_size);
        read_ += in_size;
        if (LZ4F_isError(hint)) return library_error(LZ4F_getErrorName(hint));
        // The library stops at the end of a frame and is ready for the next.
        if (hint == 0) between_frames_ = true;
        // Output is handed out before a frame's end is acted on, so the last bytes of a frame come
        // out before next_frame runs.
        if (out_size > 0) {
            set_window({output_.data(), out_size});
            return {};
        }
        // fill is called only once the window is used up and the frame has not ended.
        if (between_frames_ || !compressed_->window().empty()) continue;
        MELTOVA_MPK_TRY(compressed_->fill());
        // The input ended inside a frame: an error not marked end-of-data, unless no byte was ever
        // read.
        if (compressed_->window().empty()) {
            if (read_ == 0) {
                // No byte at all: an empty content, not a damaged frame.
                finished_ = true;
                continue;
            }
            return truncated_error(input_, frame_start_);
        }
    }
}

DecodeStatus Lz4FrameSource::next_frame() {
    std::array<std::uint8_t, lz4::kWordSize> magic{};
    std::size_t size = 0;
    // Gathers up to four bytes across fills, since the magic number may straddle windows.
    while (size < magic.size()) {
        MELTOVA_MPK_TRY(compressed_->fill());
        const auto in = compressed_->window();
        if (in.empty()) break;
        const std::size_t n = std::min(magic.size() - size, in.size());
        std::copy_n(in.data(), n, magic.data() + size);
        compressed_->consume(n);
        size += n;
    }
    // No byte after a frame: the clean end of the content.
    if (size == 0) {
        finished_ = true;
        return {};
    }
    // A tail shorter than four bytes fails starts_frame and is reported as not a frame; read_ does
    // not count these bytes yet, so it is where they begin.
    if (!lz4::starts_frame(std::span(magic).first(size))) return not_a_frame_error(input_, read_);
    // Taken before the magic is counted, so it is the offset of the magic number.
    frame_start_ = read_;
    // Fewer bytes than any header: the library keeps them all and waits for the rest.
    std::size_t out_size = output_.size();
    std::size_t in_size = size;
    const std::size_t hint = LZ4F_decompress(context_, output_.data(), &out_size, magic.data(), &in_size, nullptr);
    // The magic bytes are already consumed from the compressed source, so the library takes them
    // here; the header and blocks then come through underflow.
    read_ += in_size;
    if (LZ4F_isError(hint)) return library_error(LZ4F_getErrorName(hint));
    between_frames_ = false;
    return {};
}

DecodeStatus Lz4FrameSource::finish() {
    // Drops the current window, then pulls and drops windows until underflow sets finished_; a
    // truncated or bad frame comes back as its error.
    consume(window().size());
    while (!finished_) {
        MELTOVA_MPK_TRY(underflow());
        consume(window().size());
    }
    return {};
}

}  // namespace meltova::mpk
