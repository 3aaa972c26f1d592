#include "main/internal.hpp"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cli/completions.hpp"
#include "cli/markdown.hpp"
#include "main/command.hpp"
#include "meltova-types/codec/byte_sink.hpp"
#include "vcf/record.hpp"

namespace meltova::app {

namespace {

Report os_error() { return Report::from_errno(errno != 0 ? errno : EIO); }

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A created output: a new file, or standard output for "-" (which is flushed, never closed).
class Output {
  public:
    static Result<Output> create(const std::string& path, std::FILE* standard_output) {
        if (path == "-") return Output(standard_output, nullptr);
        errno = 0;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return os_error().context("Failed to create output");
        return Output(file, std::unique_ptr<std::FILE, FileCloser>(file));
    }

    // Writes `text`, then flushes and, for a file, closes it; reports the first failure.
    Status write_and_close(std::string_view text) {
        errno = 0;
        bool ok = std::fwrite(text.data(), 1, text.size(), stream_) == text.size();
        ok = ok && std::fflush(stream_) == 0;
        if (owned_) ok = (std::fclose(owned_.release()) == 0) && ok;
        if (!ok) return os_error();
        return success();
    }

    Status close() {
        errno = 0;
        if (owned_ && std::fclose(owned_.release()) != 0) return os_error();
        return success();
    }

    std::FILE* stream() const noexcept { return stream_; }

  private:
    Output(std::FILE* stream, std::unique_ptr<std::FILE, FileCloser> owned)
        : stream_(stream), owned_(std::move(owned)) {}

    std::FILE* stream_;
    std::unique_ptr<std::FILE, FileCloser> owned_;
};

// A stdio stream as a byte sink; the stream stays with its owner.
class StreamSink final : public mpk::ByteSink {
  public:
    explicit StreamSink(std::FILE* stream) : stream_(stream) {}

    Status write(std::span<const std::uint8_t> bytes) override {
        errno = 0;
        if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) return os_error();
        return success();
    }
    Status flush() override {
        errno = 0;
        if (std::fflush(stream_) != 0) return os_error();
        return success();
    }

  private:
    std::FILE* stream_;
};

Status shell_completions(const ShellCompletions& request, std::FILE* out) {
    const std::string script = cli::render_completions(command(), request.shell);
    errno = 0;
    if (std::fwrite(script.data(), 1, script.size(), out) != script.size() || std::fflush(out) != 0) {
        return os_error().context("Failed to write shell completions");
    }
    return success();
}

Status cli_docs(const CliDocs& request, std::FILE* out) {
    MELTOVA_TRY_ASSIGN(Output output, Output::create(request.output, out));
    return output.write_and_close(cli::render_markdown(command()))
        .context("Failed to write CLI help to " + request.output);
}

Status vcf_docs(const VcfDocs& request, std::FILE* out) {
    MELTOVA_TRY_ASSIGN(Output output, Output::create(request.output, out));
    StreamSink sink(output.stream());
    MELTOVA_TRY(vcf_record::Record::description().to_markdown(sink).context("Failed to generate VCF docs"));
    return output.close().context("Failed to generate VCF docs");
}

}  // namespace

Status run_internal(const Generate& generate, std::FILE* out) {
    return std::visit(
        [out](const auto& request) -> Status {
            using Request = std::decay_t<decltype(request)>;
            if constexpr (std::is_same_v<Request, ShellCompletions>) {
                return shell_completions(request, out);
            } else if constexpr (std::is_same_v<Request, CliDocs>) {
                return cli_docs(request, out);
            } else {
                return vcf_docs(request, out);
            }
        },
        generate);
}

}  // namespace meltova::app
