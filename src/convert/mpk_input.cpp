/*
 * Opens a MessagePack record stream, either from a path or from a compressed byte source it is
 * handed, and reads its header entries. Both overloads go through one helper, which wraps any
 * failure twice: first with the step that failed, then with the caller's `failure` text. Also logs
 * the warning for an entry that is skipped while records are read.
 */
#include "convert/mpk_input.hpp"

#include "utils/logging.hpp"

namespace meltova::convert {

namespace {

constexpr std::string_view kLogTarget = "meltova::convert";

Result<record_stream::MpkStream> read_headers(Result<record_stream::MessagePackReader> reader, std::string failure) {
    // A reader that could not be created never reaches `read`, so its error carries the creation
    // context rather than the header one.
    if (!reader.ok()) {
        return std::move(reader).error().context("Failed to create MessagePack reader").context(std::move(failure));
    }
    return std::move(*reader).read().context("Failed to read file header").context(std::move(failure));
}

}  // namespace

Result<record_stream::MpkStream> open_record_stream(const std::string& path, std::string failure) {
    return read_headers(record_stream::MessagePackReader::open(path), std::move(failure));
}

Result<record_stream::MpkStream> open_record_stream(std::unique_ptr<mpk::ByteSource> compressed,
                                                    const std::string& path, std::string failure) {
    return read_headers(record_stream::MessagePackReader::open(std::move(compressed), path), std::move(failure));
}

void skip_entry(const record_stream::MpkEntry& entry) {
    MELTOVA_WARN("Skipping unsupported entry type in MessagePack file",
                 log::kv("x", record_stream::debug_string(entry)));
}

}  // namespace meltova::convert
