/*
 * Loads and saves the combined model. load_combined_model picks the bytes: the built-in span, or a
 * file read whole after a stat check. It hands them to decode_frame, which streams them through a
 * ModelFrameSource into one MessagePack decode, checks that nothing follows, then lets the source
 * finish its frames. Each layer wraps its errors in context on the way up. save_combined_model
 * hands the whole job to CombinedModelWriter.
 */
#include "call/ml/combined_model.hpp"

#include <memory>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>

#include "call/ml/combined_model_writer.hpp"
#include "call/ml/model_frame_source.hpp"
#include "meltova-types/codec/codec.hpp"
#include "meltova-types/codec/utf8.hpp"
#include "utils/logging.hpp"
#include "utils/read_file.hpp"

namespace meltova::call::ml {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::ml::combined_model";

using meltova::ml::MeltovaFlatModel;

// Reinterprets the path's chars as bytes for mpk::quoted, which takes a byte span, so file names
// appear quoted in errors.
std::string quoted_path(const std::string& path) {
    return mpk::quoted({reinterpret_cast<const std::uint8_t*>(path.data()), path.size()});
}

constexpr std::string_view kBuiltinInput = "the built-in model file";

// A model file holds one model: any content after it, in its frame or a later one, is refused.
mpk::DecodeStatus refuse_more_content(ModelFrameSource& source, std::string_view input) {
    // Records the decoded length before filling, so the error can say where the extra content
    // starts.
    const std::uint64_t end = source.position();
    // Asks the source for more decompressed bytes. An empty window afterwards means the content
    // ended exactly at the model.
    MELTOVA_MPK_TRY(source.fill());
    if (source.window().empty()) return {};
    return mpk::Error::message(fmt::format(
        "Bytes after the combined model of {} are not allowed: a model file holds one model (from byte {} of the "
        "decompressed content on)",
        input, end));
}

// Decodes the one value of the content, refuses more content, and drains the frames to the end of the bytes,
// verifying their checksums. `input` names the bytes in the errors.
Result<MeltovaFlatModel> decode_frame(std::span<const std::uint8_t> bytes, const std::string& input) {
    MELTOVA_TRY_ASSIGN(std::unique_ptr<ModelFrameSource> source, ModelFrameSource::create(bytes, input));
    mpk::Decoder decoder(*source);
    MeltovaFlatModel model;
    mpk::DecodeStatus status = mpk::decode(decoder, model);
    // Each step runs only if the one before succeeded, so the first failure is the one reported.
    // finish runs last, so checksums and trailing frames are verified even after a complete value.
    if (status.ok()) status = refuse_more_content(*source, input);
    if (status.ok()) status = source->finish();
    if (!status.ok()) return status.error().to_report().context("Failed to deserialize combined model");
    return model;
}

}  // namespace

Result<MeltovaFlatModel> load_combined_model(const std::optional<std::string>& path,
                                             std::span<const std::uint8_t> builtin) {
    MELTOVA_SPAN(Debug, "load_combined_model");
    if (!path) {
        MELTOVA_TRY_ASSIGN(MeltovaFlatModel model, decode_frame(builtin, std::string(kBuiltinInput)));
        MELTOVA_DEBUG("Loaded built-in combined model");
        return model;
    }

    const auto load = [&path]() -> Result<MeltovaFlatModel> {
        struct stat info {};
        // Any stat failure, not only a missing file, is reported as "does not exist", and this
        // happens before any read.
        if (::stat(path->c_str(), &info) != 0) return Report("Model file does not exist");
        Result<std::vector<std::uint8_t>> bytes = read_whole_file(*path).context("Failed to read model file");
        if (!bytes.ok()) return std::move(bytes).error();
        return decode_frame(*bytes, quoted_path(*path)).context("Failed to load combined model");
    };
    Result<MeltovaFlatModel> model =
        load().with_context([&path] { return "Failed to load combined model from " + quoted_path(*path); });
    if (model.ok()) MELTOVA_DEBUG("Loaded combined model from file", log::kv("path", *path));
    return model;
}

Status save_combined_model(const MeltovaFlatModel& model, const std::string& path) {
    MELTOVA_TRY_ASSIGN(CombinedModelWriter writer, CombinedModelWriter::create(path, 0));
    return std::move(writer).finish(model);
}

}  // namespace meltova::call::ml
