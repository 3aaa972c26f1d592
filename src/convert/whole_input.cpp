#include "convert/whole_input.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <lz4frame.h>

namespace meltova::convert {

namespace {

// The standard empty BGZF block that ends a BGZF file.
constexpr std::array<std::uint8_t, 28> kBgzfEndBlock = {0x1f, 0x8b, 0x08, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff,
                                                        0x06, 0x00, 0x42, 0x43, 0x02, 0x00, 0x1b, 0x00, 0x03, 0x00,
                                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

bool is_bgzf(formats::VcfLikeFormat format) {
    const std::optional<formats::VcfFormat> vcf = format.vcf_format();
    return vcf && *vcf != formats::VcfFormat::Vcf;
}

}  // namespace

// An LZ4 frame decoder whose output is discarded: the frame is whole once the decoder asks for no more input.
struct WholeInput::Frame {
    Frame() { created = LZ4F_createDecompressionContext(&context, LZ4F_VERSION); }
    ~Frame() {
        if (context != nullptr) LZ4F_freeDecompressionContext(context);
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    LZ4F_dctx* context = nullptr;
    std::size_t created = 0;
    std::size_t hint = 1;  // 0 once the frame has ended
    std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(std::size_t{1} << 16);
};

WholeInput::WholeInput(formats::VcfLikeFormat format) : format_(format) {
    if (format.is_message_pack()) frame_ = std::make_unique<Frame>();
}
WholeInput::WholeInput(WholeInput&&) noexcept = default;
WholeInput& WholeInput::operator=(WholeInput&&) noexcept = default;
WholeInput::~WholeInput() = default;

Status WholeInput::feed(std::span<const std::uint8_t> bytes) {
    if (is_bgzf(format_)) {
        tail_.insert(tail_.end(), bytes.begin(), bytes.end());
        if (tail_.size() > kBgzfEndBlock.size()) {
            tail_.erase(tail_.begin(), tail_.end() - static_cast<std::ptrdiff_t>(kBgzfEndBlock.size()));
        }
        return success();
    }
    if (!frame_) return success();
    if (LZ4F_isError(frame_->created)) {
        return Report(fmt::format("the LZ4 decoder could not be created: {}", LZ4F_getErrorName(frame_->created)));
    }
    while (!bytes.empty()) {
        if (frame_->hint == 0) return Report("the input holds bytes after the end of its LZ4 frame");
        std::size_t out_size = frame_->scratch.size();
        std::size_t in_size = bytes.size();
        frame_->hint =
            LZ4F_decompress(frame_->context, frame_->scratch.data(), &out_size, bytes.data(), &in_size, nullptr);
        if (LZ4F_isError(frame_->hint)) {
            return Report(fmt::format("the LZ4 frame is damaged: {}", LZ4F_getErrorName(frame_->hint)));
        }
        bytes = bytes.subspan(in_size);
    }
    return success();
}

Status WholeInput::finish() const {
    if (is_bgzf(format_) && !std::equal(tail_.begin(), tail_.end(), kBgzfEndBlock.begin(), kBgzfEndBlock.end())) {
        return Report("the input ends without the BGZF end-of-file block")
            .note("The file is truncated: it was cut short while being written or copied");
    }
    if (frame_ && frame_->hint != 0) {
        return Report("the input ends inside the LZ4 frame")
            .note("The file is truncated: it was cut short while being written or copied");
    }
    return success();
}

}  // namespace meltova::convert
