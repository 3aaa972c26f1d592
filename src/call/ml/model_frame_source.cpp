#include "call/ml/model_frame_source.hpp"

#include <lz4frame.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xxhash.h>

#include "meltova-types/codec/lz4_frame_source.hpp"

namespace meltova::call::ml {
namespace {

constexpr std::uint32_t kFrameMagic = 0x184D2204;
constexpr std::size_t kMinHeaderSize = 7;

std::uint32_t load_le32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

}  // namespace

Result<std::unique_ptr<ModelFrameSource>> ModelFrameSource::create(std::span<const std::uint8_t> frame) {
    LZ4F_dctx* context = nullptr;
    const std::size_t created = LZ4F_createDecompressionContext(&context, LZ4F_VERSION);
    if (LZ4F_isError(created)) {
        return Report(LZ4F_getErrorName(created)).context("Failed to create LZ4 decoder");
    }
    XXH32_state_t* content = XXH32_createState();
    if (content == nullptr) {
        LZ4F_freeDecompressionContext(context);
        return Report("out of memory for the content checksum").context("Failed to create LZ4 decoder");
    }
    return std::unique_ptr<ModelFrameSource>(new ModelFrameSource(context, content, frame));
}

ModelFrameSource::ModelFrameSource(LZ4F_dctx_s* context, XXH32_state_s* content, std::span<const std::uint8_t> frame)
    : context_(context),
      content_(content),
      frame_(frame),
      output_(mpk::Lz4FrameSource::kOutputBufferSize),
      checked_(frame.size()) {
    XXH32_reset(content_, 0);
    // The built-in frame is mapped from the program file: its pages are mapped in one call instead of a fault per
    // few pages as the blocks are read. Where the call is unknown the pages fault in as before.
    if (!frame.empty()) {
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const auto begin = reinterpret_cast<std::uintptr_t>(frame.data()) & ~(page - 1);
        ::madvise(reinterpret_cast<void*>(begin), reinterpret_cast<std::uintptr_t>(frame.data()) + frame.size() - begin,
                  MADV_POPULATE_READ);
    }
    if (frame.size() < kMinHeaderSize || load_le32(frame.data()) != kFrameMagic) return;
    const std::uint8_t flags = frame[4];
    const std::size_t header_size = kMinHeaderSize + ((flags & 0x08) != 0 ? 8 : 0) + ((flags & 0x01) != 0 ? 4 : 0);
    if (frame.size() < header_size) return;
    const auto header_checksum = static_cast<std::uint8_t>(XXH32(frame.data() + 4, header_size - 5, 0) >> 8);
    if (header_checksum != frame[header_size - 1]) return;
    verify_ = true;
    checking_ = true;
    block_checksums_ = (flags & 0x10) != 0;
    content_checksum_ = (flags & 0x04) != 0;
    // 4 to 7 stand for 64 KiB to 4 MiB; the library refuses any other.
    const unsigned size_id = (frame[5] >> 4) & 0x07;
    max_block_size_ = size_id >= 4 ? std::size_t{1} << (8 + 2 * size_id) : 0;
    checked_ = header_size;
}

ModelFrameSource::~ModelFrameSource() {
    LZ4F_freeDecompressionContext(context_);
    XXH32_freeState(content_);
}

mpk::DecodeStatus ModelFrameSource::check_next_part() {
    const std::size_t start = checked_;
    // Whatever cannot be checked whole goes to the library, which reports it.
    checked_ = frame_.size();
    checking_ = false;
    const std::size_t rest = frame_.size() - start;
    if (rest < 4) return {};
    const std::uint8_t* part = frame_.data() + start;
    const std::uint32_t word = load_le32(part);
    if (word == 0) {
        const std::size_t end_size = 4 + (content_checksum_ ? 4 : 0);
        if (rest < end_size) return {};
        end_mark_ = start;
        checked_ = start + end_size;
        return {};
    }
    const std::size_t size = word & 0x7FFFFFFFU;
    const std::size_t part_size = 4 + size + (block_checksums_ ? 4 : 0);
    if (size > max_block_size_ || rest < part_size) return {};
    if (block_checksums_ && load_le32(part + 4 + size) != XXH32(part + 4, size, 0)) {
        return mpk::Lz4FrameSource::library_error("ERROR_blockChecksum_invalid");
    }
    checked_ = start + part_size;
    checking_ = true;
    return {};
}

mpk::DecodeStatus ModelFrameSource::underflow() {
    static constexpr std::uint8_t kNoInput = 0;
    LZ4F_decompressOptions_t options{};
    options.skipChecksums = verify_ ? 1 : 0;
    for (;;) {
        if (finished_) {
            set_window({});
            return {};
        }
        // The library reads about a block ahead of the content it gives; it gets two checked blocks ahead of that.
        while (checking_ && checked_ - taken_ < 2 * (max_block_size_ + 8)) MELTOVA_MPK_TRY(check_next_part());
        // Output the library still holds comes out even without new input.
        std::size_t in_size = checked_ - taken_;
        std::size_t out_size = output_.size();
        const std::size_t hint = LZ4F_decompress(context_, output_.data(), &out_size,
                                                 in_size == 0 ? &kNoInput : frame_.data() + taken_, &in_size, &options);
        taken_ += in_size;
        if (LZ4F_isError(hint)) return mpk::Lz4FrameSource::library_error(LZ4F_getErrorName(hint));
        if (content_checksum_) XXH32_update(content_, output_.data(), out_size);
        if (hint == 0) {
            finished_ = true;
            if (content_checksum_ &&
                (end_mark_ == kNoEndMark || load_le32(frame_.data() + end_mark_ + 4) != XXH32_digest(content_))) {
                return mpk::Lz4FrameSource::library_error("ERROR_contentChecksum_invalid");
            }
        }
        if (out_size > 0) {
            set_window({output_.data(), out_size});
            return {};
        }
        if (finished_ || taken_ < checked_ || checking_) continue;
        if (frame_.empty()) {
            // No byte at all: an empty content, not a damaged frame.
            finished_ = true;
            continue;
        }
        return mpk::Lz4FrameSource::truncated_error();
    }
}

mpk::DecodeStatus ModelFrameSource::finish() {
    consume(window().size());
    while (!finished_) {
        MELTOVA_MPK_TRY(underflow());
        consume(window().size());
    }
    return {};
}

}  // namespace meltova::call::ml
