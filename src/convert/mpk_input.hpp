#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "io/mpk/message_pack_reader.hpp"
#include "io/mpk/mpk_entry.hpp"
#include "meltova-types/codec/byte_source.hpp"
#include "utils/result.hpp"

namespace meltova::convert {

// Opens the record stream at `path` and reads its header entries. Errors: "Failed to create MessagePack reader" or
// "Failed to read file header" over the cause, under `failure` (which names the file).
Result<record_stream::MpkStream> open_record_stream(const std::string& path, std::string failure);
// The same over the compressed bytes of `compressed`, which come from `path`.
Result<record_stream::MpkStream> open_record_stream(std::unique_ptr<mpk::ByteSource> compressed,
                                                    const std::string& path, std::string failure);

// Logs the warning for a header entry found among the records: it is skipped.
void skip_entry(const record_stream::MpkEntry& entry);

}  // namespace meltova::convert
