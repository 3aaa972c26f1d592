/*
 * Loads one random forest from an LZ4-compressed MessagePack file and recognises a combined model
 * handed over by mistake. The file is read once into memory, and both decode attempts run over
 * those bytes through `decode_frame`.
 */
#include "pack/load_random_forest.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>

#include "grovekit/forest_codec.hpp"
#include "meltova-types/codec/byte_source.hpp"
#include "meltova-types/codec/codec.hpp"
#include "meltova-types/codec/lz4_frame_source.hpp"
#include "metrics/ml/types.hpp"
#include "utils/read_file.hpp"
#include "utils/utf8.hpp"

namespace meltova::pack {

namespace {

// `input` names the bytes in the errors of what follows a frame.
template <class T>
Result<T> decode_frame(std::span<const std::uint8_t> bytes, const std::string& input, std::string_view failure) {
    MELTOVA_TRY_ASSIGN(std::unique_ptr<mpk::Lz4FrameSource> source,
                       mpk::Lz4FrameSource::create(std::make_unique<mpk::MemorySource>(bytes), input));
    mpk::Decoder decoder(*source);
    T value;
    mpk::DecodeStatus status = mpk::decode(decoder, value);
    // Only a clean decode goes on to the source's `finish` step, whose failure fails the decode
    // too; either failure is wrapped under `failure`.
    if (status.ok()) status = source->finish();
    if (!status.ok()) return status.error().to_report().context(std::string(failure));
    return value;
}

}  // namespace

Result<grovekit::RandomForest> load_random_forest(const std::string& path) {
    struct stat info {};
    // A missing path is reported before any read, under its own message instead of the I/O error.
    if (::stat(path.c_str(), &info) != 0) return Report("Model file does not exist");
    Result<std::vector<std::uint8_t>> bytes = read_whole_file(path).context("Failed to read model file");
    if (!bytes.ok()) return std::move(bytes).error();

    const std::string input = meltova::quoted(path);
    Result<grovekit::RandomForest> forest =
        decode_frame<grovekit::RandomForest>(*bytes, input, "Failed to deserialize RandomForest model");
    if (forest.ok()) return forest;
    // This attempt only chooses the message: its own error is dropped, and the forest's error is
    // returned when it fails as well.
    if (decode_frame<ml::MeltovaFlatModel>(*bytes, input, "Failed to deserialize combined model").ok()) {
        return Report(
            fmt::format("Expected a single RandomForest model, but {} appears to be a combined Meltova model", input));
    }
    return std::move(forest).error().context("Failed to deserialize RandomForest from " + input);
}

}  // namespace meltova::pack
