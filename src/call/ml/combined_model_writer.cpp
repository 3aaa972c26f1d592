#include "call/ml/combined_model_writer.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "meltova-types/codec/codec.hpp"
#include "utils/report_hook.hpp"

namespace meltova::call::ml {

namespace {

using Model = meltova::ml::MeltovaFlatModel;

// The bytes of the model file's blocks: the compressor gets whole blocks, as from one write of the whole model.
constexpr std::size_t kBlockBytes = std::size_t{64} << 10;

constexpr std::size_t kFields = std::tuple_size_v<decltype(mpk::Codec<Model>::fields)>;

// Encodes the model's field `index` as the struct's encoder does (its key in map form, then its value).
void encode_field(mpk::Encoder& encoder, const Model& model, std::size_t index) {
    std::size_t at = 0;
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    if (at++ != index) return;
                    encoder.field_name(field.name);
                    mpk::encode(encoder, model.*(field.member));
                }(),
                ...);
        },
        mpk::Codec<Model>::fields);
}

}  // namespace

Result<CombinedModelWriter> CombinedModelWriter::create(const std::string& path) {
    auto staged = StagedOutput::create(path);
    if (!staged.ok()) return std::move(staged).error().context("Failed to create output file for model serialization");
    Result<std::unique_ptr<mpk::FileSink>> sink =
        mpk::FileSink::create(staged->path()).context("Failed to create output file for model serialization");
    if (!sink.ok()) return std::move(sink).error();
    mpk::FileSink* file = sink->get();
    MELTOVA_TRY_ASSIGN(std::unique_ptr<mpk::Lz4FrameWriter> frame,
                       mpk::Lz4FrameWriter::create(std::move(*sink), mpk::Lz4FrameSettings::model_file()));
    return CombinedModelWriter(std::move(staged).value(), file, std::move(frame));
}

CombinedModelWriter::CombinedModelWriter(StagedOutput staged, mpk::FileSink* file,
                                         std::unique_ptr<mpk::Lz4FrameWriter> frame)
    : staged_(std::move(staged)), file_(file), frame_(std::move(frame)) {
    encoder_.begin_struct(static_cast<std::uint32_t>(kFields));
}

CombinedModelWriter::~CombinedModelWriter() { static_cast<void>(wait()); }

Status CombinedModelWriter::wait() {
    if (!compressing_) return success();
    Status done = compressing_->get();
    compressing_.reset();
    return done;
}

Status CombinedModelWriter::pass_on(bool all) {
    MELTOVA_TRY(wait());
    const std::size_t encoded = encoder_.size();
    const std::size_t end = all ? encoded : passed_ + (encoded - passed_) / kBlockBytes * kBlockBytes;
    if (end == passed_) return success();
    std::vector<std::uint8_t> chunk(encoder_.bytes().begin() + static_cast<std::ptrdiff_t>(passed_),
                                    encoder_.bytes().begin() + static_cast<std::ptrdiff_t>(end));
    passed_ = end;
    // The thread holds the frame (which stays where it is when the writer moves) and its own bytes.
    compressing_ = std::async(std::launch::async, [frame = frame_.get(), chunk = std::move(chunk)]() -> Status {
        try {
            return frame->write(chunk).context("Failed to serialize model");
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
    MELTOVA_TRY(wait());
    MELTOVA_TRY(frame_->finish().context("Failed to finalize LZ4 compression"));
    MELTOVA_TRY(file_->close());
    return staged_.commit().with_context([] { return "Failed to move the written model into place"; });
}

}  // namespace meltova::call::ml
