#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "io/mpk/mpk_entry.hpp"
#include "io/mpk/mpk_header.hpp"
#include "meltova-types/codec/byte_sink.hpp"
#include "meltova-types/codec/encoder.hpp"
#include "meltova-types/codec/lz4_frame_writer.hpp"
#include "metrics/pileup_metrics.hpp"
#include "utils/result.hpp"

namespace meltova::record_stream {

// Writes a record stream: one LZ4 frame (1 MiB linked blocks with block and content checksums, fast mode) holding
// the `Header` entry, the `VcfHeader` entry and one `Record` entry per position, each a MessagePack value.
//
// Entries are encoded straight into a 1 MiB write buffer that passes to the frame encoder whenever it fills:
//
//   MELTOVA_TRY_ASSIGN(auto writer, MessagePackWriter::create("out.mpk.lz4"));
//   MELTOVA_TRY(writer.add_metadata(std::move(vcf_header)));
//   for (const auto& record : records) MELTOVA_TRY(writer.add(record));
//   MELTOVA_TRY(writer.finish());
//
// Ownership: owns the output ("-" is standard output, never closed). `finish` ends the frame and closes the file and
// reports any failure; a writer destroyed without `finish` (a run ending early) finishes the stream itself and can
// only log a failure, so the stream still holds every entry written before.
// Thread safety: one thread at a time; movable to another thread between uses.
class MessagePackWriter {
  public:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

    // Creates (or truncates) the output, starts the frame and writes the `Header` entry with this program's version.
    // Messages name `shown` when given (the path as typed, for data written to a temporary first), else `path`.
    static Result<MessagePackWriter> create(const std::string& path, std::string shown = {});

    MessagePackWriter(MessagePackWriter&&) noexcept = default;
    MessagePackWriter& operator=(MessagePackWriter&&) noexcept;
    ~MessagePackWriter();

    // The path messages name.
    const std::string& path() const noexcept { return path_; }

    // Writes the `VcfHeader` entry.
    Status add_metadata(MpkVcfHeader header);
    // Writes one `Record` entry, encoded from the caller's record without copying it.
    Status add(const metrics::PileupMetrics& record);

    // Appends the `Record` entry of `record` to `out`: the bytes `add` writes for it, made on another thread.
    static Status encode_record(const metrics::PileupMetrics& record, mpk::Encoder& out);
    // Writes one entry of `encode_record`, as `add` writes the record.
    Status add_encoded(std::span<const std::uint8_t> entry);
    // Passes the buffered entries to the encoder, ends the frame (last block, end mark, content checksum) and closes
    // the output. A failure here means the stream is incomplete. Nothing can be written afterwards.
    Status finish();

  private:
    MessagePackWriter(std::string path, std::unique_ptr<mpk::Lz4FrameWriter> frame, mpk::FileSink* file)
        : path_(std::move(path)), frame_(std::move(frame)), file_(file) {}

    Status write_entry(const MpkEntry& entry);
    // Adds an entry with `encode(buffer_)`, then passes the buffer on once full.
    template <class Encode>
    Status encode_entry(Encode&& encode);
    Status flush_buffer();
    void finish_quietly() noexcept;

    std::string path_;
    std::unique_ptr<mpk::Lz4FrameWriter> frame_;  // null once finished or moved from
    mpk::FileSink* file_;                         // the frame's sink, kept for the final close
    mpk::Encoder buffer_;
};

}  // namespace meltova::record_stream
