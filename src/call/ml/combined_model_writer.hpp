#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "meltova-types/codec/byte_sink.hpp"
#include "meltova-types/codec/encoder.hpp"
#include "metrics/ml/types.hpp"
#include "utils/result.hpp"
#include "utils/staged_output.hpp"

namespace meltova::call::ml {

// Writes a combined model file while its model is still being made: the fields given so far (the forests first, in
// the file's order) are encoded on the caller's thread, and a thread of the writer's own compresses their whole
// blocks on `threads` threads while the caller goes on (sharing the process's task pool with the caller's own
// parallel work); the blocks left when the model is complete are compressed the same way before `finish` returns.
// Every block is compressed apart from the others (Lz4LinkedBlocks), so the file holds the same bytes however the
// fields were given and on however many threads.
//
//   MELTOVA_TRY_ASSIGN(CombinedModelWriter writer, CombinedModelWriter::create(path, threads));
//   model.cpg = fit(...);  MELTOVA_TRY(writer.write_fields(model, 1));   // the field "cpg" goes on
//   ...
//   MELTOVA_TRY(std::move(writer).finish(model));                          // the rest, the frame's end, the commit
//
// Ownership: owns the staged output; a writer dropped before `finish` waits for its compression and leaves nothing at
// the path. Thread safety: used by one thread; the compression thread touches only the file, one hand-over at a time.
class CombinedModelWriter {
  public:
    // `threads`: 0 for one per processor. Errors: "Failed to create output file for model serialization",
    // "Failed to create LZ4 encoder", each over its cause.
    // `made_folders`: the folders made above `path` for the file, which its commit syncs (`sync_made_folders`).
    static Result<CombinedModelWriter> create(const std::string& path, std::size_t threads,
                                              std::vector<std::string> made_folders = {});

    CombinedModelWriter(CombinedModelWriter&&) noexcept = default;
    CombinedModelWriter& operator=(CombinedModelWriter&&) = delete;
    ~CombinedModelWriter();

    // Encodes the model's fields from the first not yet written up to `end` (exclusive, in the file's order) and
    // hands their whole blocks to the compression thread once it finished the previous ones. Errors: "Failed to
    // serialize model" over the cause, or the failure of an earlier compression.
    Status write_fields(const meltova::ml::MeltovaFlatModel& model, std::size_t end);
    // Writes the remaining fields, ends the frame and moves the file into place. Errors: "Failed to serialize
    // model", "Failed to finalize LZ4 compression", "Failed to move the written model into place", each over its
    // cause.
    Status finish(const meltova::ml::MeltovaFlatModel& model) &&;

  private:
    CombinedModelWriter(StagedOutput staged, std::unique_ptr<mpk::FileSink> file, std::size_t threads);

    // Waits for the compression in flight; its outcome.
    Status wait();
    // Hands the encoded bytes not yet handed over, up to the last whole block, to the compression thread, after
    // waiting for the previous hand-over; with `all`, compresses all of them before returning.
    Status pass_on(bool all);

    StagedOutput staged_;
    std::unique_ptr<mpk::FileSink> file_;
    std::size_t threads_;
    mpk::Encoder encoder_{mpk::Encoder::StructForm::Array};
    std::size_t fields_ = 0;  // the fields encoded
    std::size_t passed_ = 0;  // the encoded bytes whose blocks were handed over
    std::optional<std::future<Status>> compressing_;
};

}  // namespace meltova::call::ml
