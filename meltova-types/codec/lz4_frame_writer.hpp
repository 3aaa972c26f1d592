#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "meltova-types/codec/byte_sink.hpp"
#include "utils/result.hpp"

struct LZ4F_cctx_s;

namespace meltova::mpk {

// Frame settings of the files the program writes (model files through `Lz4LinkedBlocks`). Both use linked blocks, a
// checksum after every block, a content checksum at the end, no content size and no dictionary.
struct Lz4FrameSettings {
    // The block size ids of the frame header.
    enum class BlockSize : std::uint8_t { Max64KiB = 4, Max256KiB = 5, Max1MiB = 6, Max4MiB = 7 };

    BlockSize block_size = BlockSize::Max1MiB;
    int compression_level = 0;

    // The record stream: 1 MiB blocks, fast mode (level 0). The frame starts 04 22 4D 18 54 60 AF.
    static Lz4FrameSettings record_stream() { return {BlockSize::Max1MiB, 0}; }
    // Model files: 64 KiB blocks, high compression (level 16). The frame starts 04 22 4D 18 54 40 AE.
    static Lz4FrameSettings model_file() { return {BlockSize::Max64KiB, 16}; }
};

// Writes one LZ4 frame into a sink. The frame header is written when the writer is created; every full block is
// compressed and written as soon as its content is complete; `finish` writes the last block, the end mark and the
// content checksum and flushes the sink.
//
//   MELTOVA_TRY_ASSIGN(auto sink, mpk::FileSink::create(path));
//   MELTOVA_TRY_ASSIGN(auto writer,
//                      mpk::Lz4FrameWriter::create(std::move(sink), mpk::Lz4FrameSettings::record_stream()));
//   mpk::Encoder encoder;
//   MELTOVA_TRY(mpk::encode_value(encoder, record));
//   MELTOVA_TRY(writer->write(encoder.bytes()));
//   MELTOVA_TRY(writer->finish());
//
// Ownership: owns its sink and the compression state. A writer destroyed before `finish` finishes the frame itself
// and logs a failure as a warning (a destructor cannot report).
// Thread safety: one thread at a time; movable between threads between uses.
class Lz4FrameWriter {
  public:
    // Fails ("Failed to create LZ4 encoder" with the cause) when the state cannot be created or the header written.
    static Result<std::unique_ptr<Lz4FrameWriter>> create(std::unique_ptr<ByteSink> sink, Lz4FrameSettings settings);
    ~Lz4FrameWriter();
    Lz4FrameWriter(const Lz4FrameWriter&) = delete;
    Lz4FrameWriter& operator=(const Lz4FrameWriter&) = delete;

    Status write(std::span<const std::uint8_t> bytes);
    // Ends the frame and flushes the sink. Further writes fail.
    Status finish();
    bool finished() const noexcept { return finished_; }

    // The sink, for a final close after `finish` (e.g. FileSink::close).
    ByteSink& sink() noexcept { return *sink_; }

  private:
    Lz4FrameWriter(LZ4F_cctx_s* context, std::unique_ptr<ByteSink> sink, Lz4FrameSettings settings)
        : context_(context), sink_(std::move(sink)), settings_(settings) {}

    LZ4F_cctx_s* context_;
    std::unique_ptr<ByteSink> sink_;
    Lz4FrameSettings settings_;
    std::vector<std::uint8_t> output_;
    bool finished_ = false;
    bool failed_ = false;
};

}  // namespace meltova::mpk
