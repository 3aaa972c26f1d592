/*
 * Writes the record stream: encoded entries collect in a buffer that is handed to an LZ4 frame
 * writer over a file sink once it reaches `kBufferSize`. `create` writes the header entry at once,
 * so every stream starts with the entry the reader demands first. `finish` flushes the buffer,
 * ends the frame and closes the file, then drops the frame writer; later writes fail and later
 * finishes do nothing. Move assignment and the destructor finish any open stream and log failures
 * instead of returning them.
 */
#include "io/mpk/message_pack_writer.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "meltova-types/codec/codec.hpp"
#include "utils/logging.hpp"

namespace meltova::record_stream {
namespace {

constexpr std::string_view kLogTarget = "meltova::io::mpk::message_pack_writer";

}  // namespace

Result<MessagePackWriter> MessagePackWriter::create(const std::string& path, std::string shown) {
    // An empty `shown` falls back to `path` for logs and error messages.
    if (shown.empty()) shown = path;
    MELTOVA_SPAN(Debug, "new", log::kv("path", shown));
    auto file = mpk::FileSink::create(path);
    if (!file.ok()) return std::move(file).error().context(fmt::format("Failed to create output {}", shown));
    // Keeps a pointer to the sink before ownership moves into the frame writer, because `finish`
    // must still close the file.
    mpk::FileSink* sink = file->get();
    MELTOVA_TRY_ASSIGN(auto frame,
                       mpk::Lz4FrameWriter::create(std::move(*file), mpk::Lz4FrameSettings::record_stream()));
    MessagePackWriter writer(std::move(shown), std::move(frame), sink);
    writer.buffer_.clear();
    MELTOVA_TRY(writer.write_entry(MpkEntry(MpkHeader::current())));
    return writer;
}

MessagePackWriter& MessagePackWriter::operator=(MessagePackWriter&& other) noexcept {
    if (this != &other) {
        // Finishes this writer's own stream before taking over the other writer's.
        finish_quietly();
        path_ = std::move(other.path_);
        frame_ = std::move(other.frame_);
        file_ = other.file_;
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

MessagePackWriter::~MessagePackWriter() { finish_quietly(); }

Status MessagePackWriter::add_metadata(MpkVcfHeader header) {
    return write_entry(MpkEntry(std::move(header))).context("Failed to write VCF header to Message Pack file");
}

Status MessagePackWriter::add(const metrics::PileupMetrics& record) {
    return write_entry(MpkEntry::borrowed(record)).context("Failed to write record");
}

// Encodes into the caller's encoder rather than into this writer's buffer, adding the same
// contexts as `add`; the resulting bytes can later be handed to `add_encoded` without re-encoding.
Status MessagePackWriter::encode_record(const metrics::PileupMetrics& record, mpk::Encoder& out) {
    return mpk::encode_value(out, MpkEntry::borrowed(record))
        .with_context([] { return "Failed to write entry to MessagePack file"; })
        .with_context([] { return "Failed to write record"; });
}

Status MessagePackWriter::add_encoded(std::span<const std::uint8_t> entry) {
    return encode_entry([&](mpk::Encoder& buffer) {
               buffer.write_encoded(entry);
               return success();
           })
        .context("Failed to write record");
}

template <class Encode>
Status MessagePackWriter::encode_entry(Encode&& encode) {
    Status written = [&]() -> Status {
        if (!frame_) return Report("the stream is already finished");
        MELTOVA_TRY(std::forward<Encode>(encode)(buffer_));
        // Flushing once the threshold is reached hands the frame writer large writes rather than
        // one write per entry.
        if (buffer_.size() >= kBufferSize) MELTOVA_TRY(flush_buffer());
        return success();
    }();
    return std::move(written).context("Failed to write entry to MessagePack file");
}

Status MessagePackWriter::write_entry(const MpkEntry& entry) {
    return encode_entry([&](mpk::Encoder& buffer) { return mpk::encode_value(buffer, entry); });
}

Status MessagePackWriter::flush_buffer() {
    Status written = frame_->write(buffer_.bytes());
    // The buffer is emptied even when the write fails.
    buffer_.clear();
    return written;
}

Status MessagePackWriter::finish() {
    if (!frame_) return success();
    Status finished = [&]() -> Status {
        MELTOVA_TRY(flush_buffer());
        MELTOVA_TRY(frame_->finish());
        return file_->close();
    }();
    // Dropped even on failure, so finishing runs at most once.
    frame_.reset();
    return std::move(finished).with_context([&] { return fmt::format("Failed to finish MessagePack file {}", path_); });
}

void MessagePackWriter::finish_quietly() noexcept {
    if (!frame_) return;
    // The destructor and move assignment cannot return an error, so a failure is logged instead.
    if (Status finished = finish(); !finished.ok()) {
        MELTOVA_WARN("Failed to finish MessagePack file", log::kv("path", path_),
                     log::kv("error", finished.error().one_line()));
    }
}

}  // namespace meltova::record_stream
