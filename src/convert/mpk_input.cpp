#include "convert/mpk_input.hpp"

#include "utils/logging.hpp"

namespace meltova::convert {

namespace {

constexpr std::string_view kLogTarget = "meltova::convert";

}  // namespace

Result<record_stream::MpkStream> open_record_stream(const std::string& path, std::string failure) {
    auto reader = record_stream::MessagePackReader::open(path);
    if (!reader.ok()) {
        return std::move(reader).error().context("Failed to create MessagePack reader").context(std::move(failure));
    }
    return std::move(*reader).read().context("Failed to read file header").context(std::move(failure));
}

void skip_entry(const record_stream::MpkEntry& entry) {
    MELTOVA_WARN("Skipping unsupported entry type in MessagePack file",
                 log::kv("x", record_stream::debug_string(entry)));
}

}  // namespace meltova::convert
