/*
 * Runs the view subcommand. It opens the record stream up to its header, stages the output, and
 * writes one JSON line per entry through a buffered line writer. The version and the optional VCF
 * header come from the opened stream, and the records come one at a time from its deserializer.
 * Every write status passes through report_size_limit before it is checked. The staged output is
 * committed only after the writer has closed.
 */
#include "io/mpk/view.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "io/mpk/message_pack_reader.hpp"
#include "io/mpk/mpk_entry_json.hpp"
#include "meltova-types/codec/byte_sink.hpp"
#include "utils/file_size_limit.hpp"
#include "utils/same_file.hpp"
#include "utils/staged_output.hpp"

namespace meltova::record_stream {
namespace {

// Gathers the JSON lines into large writes.
class LineWriter {
  public:
    // 64 KiB. A single line may push the buffer past this size, and the whole buffer is then
    // written at once.
    static constexpr std::size_t kBufferSize = std::size_t{64} << 10;

    explicit LineWriter(std::unique_ptr<mpk::FileSink> sink) : sink_(std::move(sink)) {}

    Status write_line(const MpkEntry& entry) {
        buffer_ += to_json_line(entry);
        buffer_ += '\n';
        return buffer_.size() >= kBufferSize ? flush() : success();
    }

    // The buffer is cleared even when the write fails, so a later flush does not repeat the same
    // bytes.
    Status flush() {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(buffer_.data()),
                                                  buffer_.size());
        Status written = sink_->write(bytes);
        buffer_.clear();
        return written;
    }

    // Flushes the remaining lines before closing; a failed flush returns early and skips the
    // close.
    Status close() {
        MELTOVA_TRY(flush());
        return sink_->close();
    }

  private:
    std::unique_ptr<mpk::FileSink> sink_;
    std::string buffer_;
};

// read consumes the reader and returns the stream with its header parts already read, so a bad
// header fails here before any output exists.
Result<MpkStream> open_stream(const std::string& path) {
    MELTOVA_TRY_ASSIGN(auto reader, MessagePackReader::open(path));
    return std::move(reader).read();
}

}  // namespace

Status view(const MpkViewParams& params) {
    // Both checks run before the input is opened, so a refused or unusable output path costs no
    // reading.
    MELTOVA_TRY(refuse_output_over_input({{params.output}}, {params.input}));
    MELTOVA_TRY(check_output_limits(params.output).with_context([&] {
        return fmt::format("Failed to open output {}", params.output);
    }));
    auto stream = open_stream(params.input);
    if (!stream.ok()) {
        return std::move(stream).error().context(fmt::format("Failed to read input data from {}", params.input));
    }
    auto staged = StagedOutput::create(params.output);
    if (!staged.ok()) return std::move(staged).error().context(fmt::format("Failed to open output {}", params.output));
    auto sink = mpk::FileSink::create(staged->path());
    if (!sink.ok()) return std::move(sink).error().context(fmt::format("Failed to open output {}", params.output));
    LineWriter out(std::move(*sink));
    // Each write status is passed to report_size_limit together with the staged output before it
    // is checked.
    const auto written = [&staged](Status status) { return report_size_limit(*staged, std::move(status)); };

    // The version is moved out of the stream into a header entry, because the stream does not use
    // it again.
    MELTOVA_TRY(written(out.write_line(MpkEntry(MpkHeader{std::move(stream->version)}))));
    if (stream->vcf_header) MELTOVA_TRY(written(out.write_line(MpkEntry(std::move(*stream->vcf_header)))));
    for (;;) {
        StreamingDeserializer::Item item = stream->entries.next();
        if (!item.ok()) {
            // The lines before the failing entry reach standard output or a device; a file is not kept.
            MELTOVA_TRY(written(out.flush()));
            return std::move(item).error().context(fmt::format("Failed to read input data from {}", params.input));
        }
        // An empty item marks the end of the entries.
        if (!*item) break;
        MELTOVA_TRY(written(out.write_line(**item)));
    }
    // commit runs only after close has succeeded, so a kept file holds every line.
    MELTOVA_TRY(written(out.close()));
    return staged->commit();
}

}  // namespace meltova::record_stream
