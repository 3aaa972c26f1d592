#include "call/ml/combined_model.hpp"

#include <memory>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "call/ml/model_frame_source.hpp"
#include "meltova-types/codec/byte_sink.hpp"
#include "meltova-types/codec/codec.hpp"
#include "meltova-types/codec/lz4_frame_writer.hpp"
#include "meltova-types/codec/utf8.hpp"
#include "utils/logging.hpp"
#include "utils/read_file.hpp"
#include "utils/staged_output.hpp"

namespace meltova::call::ml {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::ml::combined_model";

using meltova::ml::MeltovaFlatModel;

std::string quoted_path(const std::string& path) {
    return mpk::quoted({reinterpret_cast<const std::uint8_t*>(path.data()), path.size()});
}

// Decodes the one value of the frame and drains the frame to its end mark, verifying its checksums.
Result<MeltovaFlatModel> decode_frame(std::span<const std::uint8_t> bytes) {
    MELTOVA_TRY_ASSIGN(std::unique_ptr<ModelFrameSource> source, ModelFrameSource::create(bytes));
    mpk::Decoder decoder(*source);
    MeltovaFlatModel model;
    mpk::DecodeStatus status = mpk::decode(decoder, model);
    if (status.ok()) status = source->finish();
    if (!status.ok()) return status.error().to_report().context("Failed to deserialize combined model");
    return model;
}

}  // namespace

Result<MeltovaFlatModel> load_combined_model(const std::optional<std::string>& path,
                                             std::span<const std::uint8_t> builtin) {
    MELTOVA_SPAN(Debug, "load_combined_model");
    if (!path) {
        MELTOVA_TRY_ASSIGN(MeltovaFlatModel model, decode_frame(builtin));
        MELTOVA_DEBUG("Loaded built-in combined model");
        return model;
    }

    const auto load = [&path]() -> Result<MeltovaFlatModel> {
        struct stat info {};
        if (::stat(path->c_str(), &info) != 0) return Report("Model file does not exist");
        Result<std::vector<std::uint8_t>> bytes = read_whole_file(*path).context("Failed to read model file");
        if (!bytes.ok()) return std::move(bytes).error();
        return decode_frame(*bytes).context("Failed to load combined model");
    };
    Result<MeltovaFlatModel> model =
        load().with_context([&path] { return "Failed to load combined model from " + quoted_path(*path); });
    if (model.ok()) MELTOVA_DEBUG("Loaded combined model from file", log::kv("path", *path));
    return model;
}

Status save_combined_model(const MeltovaFlatModel& model, const std::string& path) {
    auto staged = StagedOutput::create(path);
    if (!staged.ok()) return std::move(staged).error().context("Failed to create output file for model serialization");
    Result<std::unique_ptr<mpk::FileSink>> sink =
        mpk::FileSink::create(staged->path()).context("Failed to create output file for model serialization");
    if (!sink.ok()) return std::move(sink).error();
    mpk::FileSink* file = sink->get();
    MELTOVA_TRY_ASSIGN(std::unique_ptr<mpk::Lz4FrameWriter> writer,
                       mpk::Lz4FrameWriter::create(std::move(*sink), mpk::Lz4FrameSettings::model_file()));
    mpk::Encoder encoder(mpk::Encoder::StructForm::Array);
    MELTOVA_TRY(mpk::encode_value(encoder, model).context("Failed to serialize model"));
    MELTOVA_TRY(writer->write(encoder.bytes()).context("Failed to serialize model"));
    MELTOVA_TRY(writer->finish().context("Failed to finalize LZ4 compression"));
    MELTOVA_TRY(file->close());
    return staged->commit().with_context([] { return "Failed to move the written model into place"; });
}

}  // namespace meltova::call::ml
