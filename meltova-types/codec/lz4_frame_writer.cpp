/*
 * Compresses a byte stream into one LZ4 frame written to a sink. create writes the frame header,
 * write compresses its input one block-sized chunk at a time, and finish writes the end mark and
 * content checksum and flushes the sink. Frames use linked blocks with block and content checksums
 * and declare no content size. failed_ and finished_ close the writer after an error or the end;
 * the destructor finishes a writer left open, logs a failure, then frees the context.
 */
#include "meltova-types/codec/lz4_frame_writer.hpp"

#include <algorithm>
#include <string_view>

#include <lz4frame.h>

#include "meltova-types/codec/lz4_frame_format.hpp"
#include "utils/logging.hpp"

namespace meltova::mpk {
namespace {

constexpr std::string_view kLogTarget = "meltova::mpk::lz4_frame_writer";

// The setting's numeric value is read as a BD block size id, so a value outside 4 to 7 gives 0.
std::size_t block_bytes(Lz4FrameSettings::BlockSize size) { return lz4::block_bytes(static_cast<unsigned>(size)); }

LZ4F_preferences_t preferences(const Lz4FrameSettings& settings) {
    LZ4F_preferences_t prefs{};
    prefs.frameInfo.blockSizeID = static_cast<LZ4F_blockSizeID_t>(settings.block_size);
    prefs.frameInfo.blockMode = LZ4F_blockLinked;
    prefs.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
    prefs.frameInfo.frameType = LZ4F_frame;
    // A content size of 0 leaves the size unknown and out of the header.
    prefs.frameInfo.contentSize = 0;
    prefs.frameInfo.dictID = 0;
    prefs.frameInfo.blockChecksumFlag = LZ4F_blockChecksumEnabled;
    prefs.compressionLevel = settings.compression_level;
    // Without autoFlush the library may keep input buffered and return no bytes from an update
    // until a block fills.
    prefs.autoFlush = 0;
    return prefs;
}

Report lz4_error(std::size_t code) { return Report(LZ4F_getErrorName(code)); }

}  // namespace

Result<std::unique_ptr<Lz4FrameWriter>> Lz4FrameWriter::create(std::unique_ptr<ByteSink> sink,
                                                               Lz4FrameSettings settings) {
    LZ4F_cctx* context = nullptr;
    const std::size_t created = LZ4F_createCompressionContext(&context, LZ4F_VERSION);
    if (LZ4F_isError(created)) return lz4_error(created).context("Failed to create LZ4 encoder");
    std::unique_ptr<Lz4FrameWriter> writer(new Lz4FrameWriter(context, std::move(sink), settings));
    const LZ4F_preferences_t prefs = preferences(settings);
    // Room for one whole block's worth of input at a time (`write` feeds at most that much per call).
    writer->output_.resize(
        std::max<std::size_t>(LZ4F_compressBound(block_bytes(settings.block_size), &prefs), LZ4F_HEADER_SIZE_MAX));
    const std::size_t header = LZ4F_compressBegin(context, writer->output_.data(), writer->output_.size(), &prefs);
    if (LZ4F_isError(header)) {
        // failed_ keeps the destructor from finishing a frame whose header was never written.
        writer->failed_ = true;
        return lz4_error(header).context("Failed to create LZ4 encoder");
    }
    if (Status written = writer->sink_->write({writer->output_.data(), header}); !written.ok()) {
        writer->failed_ = true;
        return std::move(written).error().context("Failed to create LZ4 encoder");
    }
    return writer;
}

Lz4FrameWriter::~Lz4FrameWriter() {
    // A writer already closed by finish or by an error is not finished again.
    if (!finished_ && !failed_) {
        if (Status status = finish(); !status.ok()) {
            MELTOVA_WARN("Failed to finish LZ4 frame", log::kv("error", status.error().one_line()));
        }
    }
    LZ4F_freeCompressionContext(context_);
}

Status Lz4FrameWriter::write(std::span<const std::uint8_t> bytes) {
    if (finished_ || failed_) return Report("write to a finished LZ4 frame");
    const std::size_t chunk = block_bytes(settings_.block_size);
    while (!bytes.empty()) {
        // Feeding at most one block per call keeps each update within the buffer sized in create;
        // a 1 MiB write with 64 KiB blocks takes 16 calls.
        const std::size_t n = std::min(chunk, bytes.size());
        const std::size_t produced =
            LZ4F_compressUpdate(context_, output_.data(), output_.size(), bytes.data(), n, nullptr);
        if (LZ4F_isError(produced)) {
            failed_ = true;
            return lz4_error(produced).context("Failed to compress LZ4 block");
        }
        // Zero bytes produced means the library buffered the chunk.
        if (produced > 0) {
            if (Status written = sink_->write({output_.data(), produced}); !written.ok()) {
                failed_ = true;
                return written;
            }
        }
        bytes = bytes.subspan(n);
    }
    return success();
}

Status Lz4FrameWriter::finish() {
    if (finished_) return success();
    if (failed_) return Report("LZ4 frame already failed");
    // Set before compressing the end, so the destructor never repeats a finish that failed.
    finished_ = true;
    const std::size_t produced = LZ4F_compressEnd(context_, output_.data(), output_.size(), nullptr);
    if (LZ4F_isError(produced)) return lz4_error(produced).context("Failed to finish LZ4 frame");
    // The end mark and content checksum are written before the sink is flushed.
    MELTOVA_TRY(sink_->write({output_.data(), produced}));
    return sink_->flush();
}

}  // namespace meltova::mpk
