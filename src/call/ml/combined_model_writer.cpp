/*
 * Streams a model into an LZ4 frame file while the model is still being filled. Fields are encoded
 * in order into one growing buffer. Each whole block of that buffer goes to a background task,
 * which compresses and writes it while the caller carries on. `create` writes the frame header and
 * the constructor opens the struct. `finish` encodes the rest, compresses what is left before
 * returning, writes the frame end, closes the file and commits the staged output. `passed_` stays
 * on a block boundary until the last hand-over, so each chunk can carry the block before it as
 * history, and each hand-over first waits for the previous one.
 */
#include "call/ml/combined_model_writer.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include "meltova-types/codec/codec.hpp"
#include "meltova-types/codec/lz4_linked_blocks.hpp"
#include "utils/report_hook.hpp"

namespace meltova::call::ml {

namespace {

using Model = meltova::ml::MeltovaFlatModel;

const mpk::Lz4LinkedBlocks kFrame(mpk::Lz4FrameSettings::model_file());

constexpr std::size_t kFields = std::tuple_size_v<decltype(mpk::Codec<Model>::fields)>;

// Encodes the model's field `index` as the struct's encoder does (its key in map form, then its value).
void encode_field(mpk::Encoder& encoder, const Model& model, std::size_t index) {
    std::size_t at = 0;
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    // Every field bumps the counter, so only the one at `index` is encoded; an
                    // index of `kFields` or more encodes nothing.
                    if (at++ != index) return;
                    encoder.field_name(field.name);
                    mpk::encode(encoder, model.*(field.member));
                }(),
                ...);
        },
        mpk::Codec<Model>::fields);
}

// Compresses the blocks of `bytes` from `from` on (a block boundary; the bytes before it are history) and writes them
// in order. One thread writes each block as it is done; more hold the blocks until all are. A short block can only be
// the frame's last, written as the frame is finished.
Status write_blocks(mpk::ByteSink& file, std::span<const std::uint8_t> bytes, std::size_t from, std::size_t threads) {
    const std::size_t block = kFrame.block_bytes();
    // Blocks are rounded up: with a block of 4 bytes and 10 bytes after `from`, (10 + 3) / 4 = 3
    // blocks, the last of 2 bytes.
    const std::size_t blocks = (bytes.size() - from + block - 1) / block;
    const auto write = [&](std::size_t i, std::span<const std::uint8_t> compressed) {
        // With 10 bytes and blocks of 4, block 2 has only 2 bytes left and is short; a length that
        // is a multiple of the block size has no short block.
        const bool short_block = bytes.size() - from - i * block < block;
        return file.write(compressed)
            .context(short_block ? "Failed to finalize LZ4 compression" : "Failed to serialize model");
    };
    if (threads == 1) {
        mpk::Lz4LinkedBlocks::Compressor compressor(kFrame);
        std::vector<std::uint8_t> out;
        for (std::size_t i = 0; i < blocks; ++i) {
            out.clear();
            compressor.compress(bytes, from + i * block, out);
            MELTOVA_TRY(write(i, out));
        }
        return success();
    }
    std::vector<std::vector<std::uint8_t>> out(blocks);
    // Each worker thread builds its own compressor on the first block it takes and reuses it, so
    // no compressor is shared between threads.
    tbb::enumerable_thread_specific<std::unique_ptr<mpk::Lz4LinkedBlocks::Compressor>> compressors;
    tbb::task_arena arena(threads == 0 ? tbb::task_arena::automatic : static_cast<int>(threads));
    arena.execute([&] {
        tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t i) {
            std::unique_ptr<mpk::Lz4LinkedBlocks::Compressor>& compressor = compressors.local();
            if (!compressor) compressor = std::make_unique<mpk::Lz4LinkedBlocks::Compressor>(kFrame);
            compressor->compress(bytes, from + i * block, out[i]);
        });
    });
    // Blocks are written only once all are done, in block order whatever order the workers
    // finished in; the first failed write returns and stops the rest.
    for (std::size_t i = 0; i < blocks; ++i) MELTOVA_TRY(write(i, out[i]));
    return success();
}

}  // namespace

Result<CombinedModelWriter> CombinedModelWriter::create(const std::string& path, std::size_t threads,
                                                        std::vector<std::string> made_folders) {
    constexpr std::string_view kFailed = "Failed to create output file for model serialization";
    auto staged = StagedOutput::create(path);
    if (!staged.ok()) return std::move(staged).error().context(std::string(kFailed));
    staged->sync_made_folders(std::move(made_folders));
    Result<std::unique_ptr<mpk::FileSink>> file = mpk::FileSink::create(staged->path());
    if (!file.ok()) return std::move(file).error().context(std::string(kFailed));
    MELTOVA_TRY((*file)->write(kFrame.header()).context("Failed to create LZ4 encoder"));
    return CombinedModelWriter(std::move(staged).value(), std::move(file).value(), threads);
}

CombinedModelWriter::CombinedModelWriter(StagedOutput staged, std::unique_ptr<mpk::FileSink> file, std::size_t threads)
    : staged_(std::move(staged)), file_(std::move(file)), threads_(threads) {
    encoder_.begin_struct(static_cast<std::uint32_t>(kFields));
}

// Blocks until the compression thread is done, since that thread writes through the file this
// writer owns; its outcome is dropped.
CombinedModelWriter::~CombinedModelWriter() { static_cast<void>(wait()); }

Status CombinedModelWriter::wait() {
    if (!compressing_) return success();
    Status done = compressing_->get();
    compressing_.reset();
    return done;
}

Status CombinedModelWriter::pass_on(bool all) {
    // Waiting first keeps one compression in flight and the blocks in file order, and a failure of
    // the previous hand-over is returned here.
    MELTOVA_TRY(wait());
    const std::size_t block = kFrame.block_bytes();
    const std::span<const std::uint8_t> encoded = encoder_.bytes();
    // Every hand-over but the last ends on a block boundary; a block's history is the block before it.
    const std::size_t history = std::min(passed_, block);
    if (all) {
        const std::size_t from = passed_;
        passed_ = encoded.size();
        if (from == encoded.size()) return success();
        return write_blocks(*file_, encoded.subspan(from - history), history, threads_);
    }
    // Rounded down to whole blocks: with `passed_` 8, 21 encoded bytes and blocks of 4, end is 8 +
    // 13 / 4 * 4 = 20, and the last byte waits for a later call.
    const std::size_t end = passed_ + (encoded.size() - passed_) / block * block;
    if (end == passed_) return success();
    // A copy, because the encoder goes on growing its bytes while the thread runs.
    std::vector<std::uint8_t> chunk(encoded.begin() + static_cast<std::ptrdiff_t>(passed_ - history),
                                    encoded.begin() + static_cast<std::ptrdiff_t>(end));
    passed_ = end;
    // The thread holds the file (which stays where it is when the writer moves) and its own bytes.
    compressing_ = std::async(
        std::launch::async, [file = file_.get(), chunk = std::move(chunk), history, threads = threads_]() -> Status {
            // An exception becomes a failed status, so `wait` gets a result from the future
            // instead of a rethrow.
            try {
                return write_blocks(*file, chunk, history, threads);
            } catch (...) {
                report_uncaught_exception("the model compression thread");
                return Report("the model compression thread ended with an exception").note(bug_report_note());
            }
        });
    return success();
}

Status CombinedModelWriter::write_fields(const Model& model, std::size_t end) {
    for (; fields_ < std::min(end, kFields); ++fields_) encode_field(encoder_, model, fields_);
    MELTOVA_TRY(encoder_.status().context("Failed to serialize model"));
    return pass_on(false);
}

Status CombinedModelWriter::finish(const Model& model) && {
    MELTOVA_TRY(write_fields(model, kFields));
    encoder_.end_struct();
    MELTOVA_TRY(pass_on(true));
    MELTOVA_TRY(
        file_->write(mpk::Lz4LinkedBlocks::end(encoder_.bytes())).context("Failed to finalize LZ4 compression"));
    MELTOVA_TRY(file_->close());
    // Committed last, so a failure at any earlier step leaves the staged file uncommitted.
    return staged_.commit().with_context([] { return "Failed to move the written model into place"; });
}

}  // namespace meltova::call::ml
