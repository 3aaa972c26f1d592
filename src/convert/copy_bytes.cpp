#include <cstddef>
#include <span>

#include <fmt/format.h>

#include "convert/conversions.hpp"
#include "meltova-types/codec/byte_sink.hpp"
#include "meltova-types/codec/byte_source.hpp"
#include "utils/logging.hpp"

namespace meltova::convert {

namespace {

constexpr std::string_view kLogTarget = "meltova::convert";
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

Status copy(mpk::ByteSource& input, mpk::FileSink& output) {
    for (;;) {
        if (mpk::DecodeStatus filled = input.fill(); !filled.ok()) return filled.error().to_report();
        const std::span<const std::uint8_t> bytes = input.window();
        if (bytes.empty()) return output.close();
        MELTOVA_TRY(output.write(bytes));
        input.consume(bytes.size());
    }
}

}  // namespace

Status copy_bytes(const ConvertParams& params) {
    MELTOVA_WARN("Input and output formats are the same, no conversion will be performed");
    auto input = mpk::FileSource::open(params.input, kBufferSize);
    if (!input.ok()) return std::move(input).error().context(fmt::format("Failed to open input `{}`", params.input));
    auto output = mpk::FileSink::create(params.output);
    if (!output.ok()) {
        return std::move(output).error().context(fmt::format("Failed to create output `{}`", params.output));
    }
    if (Status copied = copy(**input, **output); !copied.ok()) {
        return std::move(copied).error().context("Failed to copy input to output");
    }
    MELTOVA_INFO("Copied input to output without conversion");
    return success();
}

}  // namespace meltova::convert
