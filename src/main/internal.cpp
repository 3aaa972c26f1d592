/*
 * Carries out the `internal` subcommands by sending each alternative of the request variant to its
 * own writer. Shell completions always go straight to the stream. The two documentation requests
 * first check the output limits, then build their Markdown in memory and pass the bytes to
 * `write_document`. That function writes the stream directly for "-", and otherwise writes a
 * staged file that is committed only after the write, close and size-limit steps succeed. Each
 * failing step wraps its report in a context line naming what failed.
 */
#include "main/internal.hpp"

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cli/completions.hpp"
#include "cli/markdown.hpp"
#include "main/command.hpp"
#include "meltova-types/codec/byte_sink.hpp"
#include "utils/file_size_limit.hpp"
#include "utils/staged_output.hpp"
#include "vcf/record.hpp"

namespace meltova::app {

namespace {

// A failing call that left `errno` at zero still yields a report, as EIO. This relies on callers
// setting `errno` to 0 beforehand, as `write_stream` does.
Report os_error() { return Report::from_errno(errno != 0 ? errno : EIO); }

// Views the bytes without copying, so the span is valid only while the storage behind `text`
// lives.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Writes to a stream that stays open, and flushes it.
Status write_stream(std::FILE* out, std::span<const std::uint8_t> bytes, const std::string& failure) {
    errno = 0;
    // The flush is part of the check, so an error held back in the stdio buffer is reported here
    // and not lost.
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fflush(out) != 0) {
        return os_error().context(failure);
    }
    return success();
}

// Writes a document to `path` through a staged output, or to `out` for "-". Errors: "Failed to create output" over
// "Could not create `{path}`" and the OS error, or `failure` over the write, close or rename error (a write past the
// file-size limit: `report_size_limit`).
Status write_document(const std::string& path, std::span<const std::uint8_t> bytes, std::FILE* out,
                      const std::string& failure) {
    if (path == "-") return write_stream(out, bytes, failure);
    // Nothing here writes `path` directly. The bytes go to the staged path, and `commit` runs only
    // if the write, close and limit check all succeeded.
    auto staged = StagedOutput::create(path);
    if (!staged.ok()) return std::move(staged).error().context("Failed to create output");
    auto sink = mpk::FileSink::create(staged->path());
    if (!sink.ok()) {
        return std::move(sink)
            .error()
            .context(fmt::format("Could not create `{}`", path))
            .context("Failed to create output");
    }
    Status written = (*sink)->write(bytes);
    if (written.ok()) written = (*sink)->close();
    // Runs even when the write already failed, so that `report_size_limit` can see and reshape an
    // error caused by the file-size limit.
    written = report_size_limit(*staged, std::move(written));
    if (written.ok()) written = staged->commit();
    return std::move(written).with_context([&] { return failure; });
}

Status shell_completions(const ShellCompletions& request, std::FILE* out) {
    return write_stream(out, bytes_of(cli::render_completions(command(), request.shell)),
                        "Failed to write shell completions");
}

Status cli_docs(const CliDocs& request, std::FILE* out) {
    // The limits are checked before any Markdown is rendered, so a rejected output costs no
    // rendering work.
    MELTOVA_TRY(check_output_limits(request.output).context("Failed to create output"));
    return write_document(request.output, bytes_of(cli::render_markdown(command())), out,
                          "Failed to write CLI help to " + request.output);
}

Status vcf_docs(const VcfDocs& request, std::FILE* out) {
    MELTOVA_TRY(check_output_limits(request.output).context("Failed to create output"));
    mpk::VectorSink markdown;
    // The description is rendered fully into memory first, so a rendering error creates no output
    // file at all.
    MELTOVA_TRY(vcf_record::Record::description().to_markdown(markdown).context("Failed to generate VCF docs"));
    return write_document(request.output, markdown.bytes(), out, "Failed to generate VCF docs");
}

}  // namespace

// Each `Generate` alternative maps to one writer. The final `else` takes every type not matched
// above, so a new alternative reaches `vcf_docs` unless it gets its own branch.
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
