#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include <fmt/format.h>

#include "convert/conversions.hpp"
#include "convert/copying_source.hpp"
#include "convert/mpk_input.hpp"
#include "convert/whole_input.hpp"
#include "meltova-types/codec/byte_sink.hpp"
#include "meltova-types/codec/byte_source.hpp"
#include "utils/file_size_limit.hpp"
#include "utils/logging.hpp"
#include "utils/staged_output.hpp"

namespace meltova::convert {

namespace {

constexpr std::string_view kLogTarget = "meltova::convert";
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

// Copies VCF, compressed VCF or BCF, checking that the input ends whole; `name` is the input as the user typed it.
Status copy(mpk::ByteSource& input, const std::string& name, mpk::FileSink& output, WholeInput& check) {
    for (;;) {
        if (mpk::DecodeStatus filled = input.fill(); !filled.ok()) {
            return filled.error().to_report().context(fmt::format("Failed to read input `{}`", name));
        }
        const std::span<const std::uint8_t> bytes = input.window();
        if (bytes.empty()) break;
        check.feed(bytes);
        MELTOVA_TRY(output.write(bytes));
        input.consume(bytes.size());
    }
    MELTOVA_TRY(check.finish().with_context([&name] { return fmt::format("The input `{}` is not whole", name); }));
    return output.close();
}

// Copies a record stream while reading every entry of it as `view` and the conversions do, so that the copy takes
// the inputs they take and refuses the ones they refuse: streams joined with `cat` and skippable frames pass; a cut
// frame, bytes after the last frame that are not a frame and entries that do not decode do not.
Status copy_record_stream(std::unique_ptr<mpk::ByteSource> input, const std::string& name, mpk::FileSink& output) {
    const auto failure = [&name] { return fmt::format("Failed to read MessagePack file `{}`", name); };
    Status written = success();
    auto opened =
        open_record_stream(std::make_unique<CopyingSource>(std::move(input), output, written), name, failure());
    if (!written.ok()) return written;
    MELTOVA_TRY_ASSIGN(record_stream::MpkStream stream, std::move(opened));
    for (;;) {
        auto entry = stream.entries.next();
        if (!written.ok()) return written;
        if (!entry.ok()) return std::move(entry).error().context(failure());
        if (!*entry) break;
    }
    return output.close();
}

}  // namespace

Status copy_bytes(const ConvertParams& params, formats::VcfLikeFormat format) {
    MELTOVA_WARN("Input and output formats are the same, no conversion will be performed");
    auto input = mpk::FileSource::open(params.input, kBufferSize);
    if (!input.ok()) return std::move(input).error().context(fmt::format("Failed to open input `{}`", params.input));
    auto staged = StagedOutput::create(params.output, format.index_family());
    if (!staged.ok()) {
        return std::move(staged).error().context(fmt::format("Failed to create output `{}`", params.output));
    }
    auto output = mpk::FileSink::create(staged->path());
    if (!output.ok()) {
        return std::move(output).error().context(fmt::format("Failed to create output `{}`", params.output));
    }
    Status copied = success();
    if (format.is_message_pack()) {
        copied = copy_record_stream(std::move(*input), params.input, **output);
    } else {
        WholeInput check(format);
        copied = copy(**input, params.input, **output, check);
    }
    copied = report_size_limit(*staged, std::move(copied));
    if (copied.ok()) copied = staged->commit();
    if (!copied.ok()) return std::move(copied).error().context("Failed to copy input to output");
    MELTOVA_INFO("Copied input to output without conversion");
    return success();
}

}  // namespace meltova::convert
