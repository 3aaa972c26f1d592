#include "call/ml/model_frame_source.hpp"

#include <utility>

#include <lz4frame.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xxhash.h>

#include "meltova-types/codec/lz4_frame_format.hpp"
#include "meltova-types/codec/lz4_frame_source.hpp"

namespace meltova::call::ml {
namespace {

using mpk::lz4::load_le32;

}  // namespace

Result<std::unique_ptr<ModelFrameSource>> ModelFrameSource::create(std::span<const std::uint8_t> bytes,
                                                                   std::string input) {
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
    return std::unique_ptr<ModelFrameSource>(new ModelFrameSource(context, content, bytes, std::move(input)));
}

ModelFrameSource::ModelFrameSource(LZ4F_dctx_s* context, XXH32_state_s* content, std::span<const std::uint8_t> bytes,
                                   std::string input)
    : context_(context),
      content_(content),
      bytes_(bytes),
      input_(std::move(input)),
      output_(mpk::Lz4FrameSource::kOutputBufferSize) {
    // The built-in frame is mapped from the program file: its pages are mapped in one call instead of a fault per
    // few pages as the blocks are read. Where the call is unknown the pages fault in as before.
    if (!bytes.empty()) {
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data()) & ~(page - 1);
        ::madvise(reinterpret_cast<void*>(begin), reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size() - begin,
                  MADV_POPULATE_READ);
    }
    begin_frame();
}

ModelFrameSource::~ModelFrameSource() {
    LZ4F_freeDecompressionContext(context_);
    XXH32_freeState(content_);
}

void ModelFrameSource::begin_frame() {
    frame_start_ = taken_;
    XXH32_reset(content_, 0);
    verify_ = false;
    checking_ = false;
    block_checksums_ = false;
    content_checksum_ = false;
    end_mark_ = kNoEndMark;
    // Whatever cannot be checked whole goes to the library, which reports it.
    checked_ = bytes_.size();
    const std::span<const std::uint8_t> rest = bytes_.subspan(taken_);
    if (const std::optional<std::size_t> skipped = mpk::lz4::skippable_frame_size(rest)) {
        // The library skips it and stops at its end.
        checked_ = taken_ + *skipped;
        return;
    }
    const std::optional<mpk::lz4::FrameHeader> header = mpk::lz4::read_header(rest);
    if (!header) return;
    verify_ = true;
    checking_ = true;
    block_checksums_ = header->block_checksums;
    content_checksum_ = header->content_checksum;
    max_block_size_ = header->max_block_bytes;
    checked_ = taken_ + header->size;
}

mpk::DecodeStatus ModelFrameSource::check_next_part() {
    constexpr std::size_t kWord = mpk::lz4::kWordSize;
    const std::size_t start = checked_;
    // Whatever cannot be checked whole goes to the library, which reports it.
    checked_ = bytes_.size();
    checking_ = false;
    const std::size_t rest = bytes_.size() - start;
    if (rest < kWord) return {};
    const std::uint8_t* part = bytes_.data() + start;
    const std::uint32_t word = load_le32(part);
    if (word == mpk::lz4::kEndMark) {
        const std::size_t end_size = kWord + (content_checksum_ ? kWord : 0);
        if (rest < end_size) return {};
        end_mark_ = start;
        checked_ = start + end_size;
        return {};
    }
    const std::size_t size = word & ~mpk::lz4::kStoredBlock;
    const std::size_t part_size = kWord + size + (block_checksums_ ? kWord : 0);
    if (size > max_block_size_ || rest < part_size) return {};
    if (block_checksums_ && load_le32(part + kWord + size) != XXH32(part + kWord, size, 0)) {
        return mpk::Lz4FrameSource::library_error("ERROR_blockChecksum_invalid");
    }
    checked_ = start + part_size;
    checking_ = true;
    return {};
}

mpk::DecodeStatus ModelFrameSource::next_frame() {
    between_frames_ = false;
    if (taken_ == bytes_.size()) {
        finished_ = true;
        return {};
    }
    if (!mpk::lz4::starts_frame(bytes_.subspan(taken_))) return mpk::Lz4FrameSource::not_a_frame_error(input_, taken_);
    begin_frame();
    return {};
}

mpk::DecodeStatus ModelFrameSource::underflow() {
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
        // The library reads about a block ahead of the content it gives; it gets two checked blocks ahead of that.
        while (checking_ && checked_ - taken_ < 2 * (max_block_size_ + 8)) MELTOVA_MPK_TRY(check_next_part());
        // Output the library still holds comes out even without new input.
        LZ4F_decompressOptions_t options{};
        options.skipChecksums = verify_ ? 1 : 0;
        std::size_t in_size = checked_ - taken_;
        std::size_t out_size = output_.size();
        const std::size_t hint = LZ4F_decompress(context_, output_.data(), &out_size,
                                                 in_size == 0 ? &kNoInput : bytes_.data() + taken_, &in_size, &options);
        taken_ += in_size;
        if (LZ4F_isError(hint)) return mpk::Lz4FrameSource::library_error(LZ4F_getErrorName(hint));
        if (content_checksum_) XXH32_update(content_, output_.data(), out_size);
        if (hint == 0) {
            // The library stops at the end of a frame and is ready for the next.
            between_frames_ = true;
            if (content_checksum_ &&
                (end_mark_ == kNoEndMark ||
                 load_le32(bytes_.data() + end_mark_ + mpk::lz4::kWordSize) != XXH32_digest(content_))) {
                finished_ = true;
                return mpk::Lz4FrameSource::library_error("ERROR_contentChecksum_invalid");
            }
        }
        if (out_size > 0) {
            set_window({output_.data(), out_size});
            given_ += out_size;
            return {};
        }
        if (between_frames_ || taken_ < checked_ || checking_) continue;
        if (bytes_.empty()) {
            // No byte at all: an empty content, not a damaged frame.
            finished_ = true;
            continue;
        }
        return mpk::Lz4FrameSource::truncated_error(input_, frame_start_);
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
