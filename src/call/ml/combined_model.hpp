#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "metrics/ml/types.hpp"
#include "utils/result.hpp"

namespace meltova::call::ml {

// Reads a combined model: one MessagePack `MeltovaFlatModel` in LZ4 frames (one frame as written), decoded as it
// decompresses (the decompressed content is never held whole). With a path the file is read; without one, `builtin`
// is decoded. The frames are read to the end of the bytes, so a truncated frame or a wrong checksum fails even after
// a complete value; skippable frames are skipped. Content after the model, in its frame or a later one, fails.
//
// Errors with a path: "Failed to load combined model from \"{path}\"" over "Model file does not exist", over
// "Failed to read model file" and the I/O error, or over "Failed to load combined model" and "Failed to create
// LZ4 decoder" / "Failed to deserialize combined model" with the cause. Without a path only the last two with
// their cause.
Result<meltova::ml::MeltovaFlatModel> load_combined_model(const std::optional<std::string>& path,
                                                          std::span<const std::uint8_t> builtin);

// Writes a combined model file in array form, compressed with the model file's frame settings (64 KiB linked
// blocks with checksums, level 16) on one thread per processor, through a staged output: a file is replaced only by a
// whole model, a device or pipe is written through, "-" is standard output. Errors, each over its cause: "Failed to
// create output file for model serialization", "Failed to create LZ4 encoder", "Failed to serialize model", "Failed to
// finalize LZ4 compression", "Failed to move the written model into place". Callers add the context that names the
// file.
Status save_combined_model(const meltova::ml::MeltovaFlatModel& model, const std::string& path);

}  // namespace meltova::call::ml
