#include "meltova-types/codec/lz4_frame_source.hpp"

#include <fmt/format.h>
#include <lz4frame.h>

namespace meltova::mpk {

Result<std::unique_ptr<Lz4FrameSource>> Lz4FrameSource::create(std::unique_ptr<ByteSource> compressed) {
    LZ4F_dctx* context = nullptr;
    const std::size_t created = LZ4F_createDecompressionContext(&context, LZ4F_VERSION);
    if (LZ4F_isError(created)) {
        return Report(LZ4F_getErrorName(created)).context("Failed to create LZ4 decoder");
    }
    return std::unique_ptr<Lz4FrameSource>(new Lz4FrameSource(context, std::move(compressed)));
}

Lz4FrameSource::~Lz4FrameSource() { LZ4F_freeDecompressionContext(context_); }

Error Lz4FrameSource::library_error(const char* name) {
    return Error::io(fmt::format("LZ4 frame decompression failed: {}", name));
}

Error Lz4FrameSource::truncated_error() {
    return Error::io("LZ4 frame is truncated: the data ends before the frame's end mark");
}

DecodeStatus Lz4FrameSource::underflow() {
    static constexpr std::uint8_t kNoInput = 0;
    for (;;) {
        if (finished_) {
            set_window({});
            return {};
        }
        // Output the frame library still holds comes out even without new input.
        const auto in = compressed_->window();
        std::size_t out_size = output_.size();
        std::size_t in_size = in.size();
        const std::size_t hint =
            LZ4F_decompress(context_, output_.data(), &out_size, in.empty() ? &kNoInput : in.data(), &in_size, nullptr);
        compressed_->consume(in_size);
        if (in_size > 0) started_ = true;
        if (LZ4F_isError(hint)) return library_error(LZ4F_getErrorName(hint));
        if (hint == 0) finished_ = true;
        if (out_size > 0) {
            set_window({output_.data(), out_size});
            return {};
        }
        if (finished_ || !compressed_->window().empty()) continue;
        MELTOVA_MPK_TRY(compressed_->fill());
        if (compressed_->window().empty()) {
            if (!started_) {
                // No byte at all: an empty content, not a damaged frame.
                finished_ = true;
                continue;
            }
            return truncated_error();
        }
    }
}

DecodeStatus Lz4FrameSource::finish() {
    consume(window().size());
    while (!finished_) {
        MELTOVA_MPK_TRY(underflow());
        consume(window().size());
    }
    return {};
}

}  // namespace meltova::mpk
