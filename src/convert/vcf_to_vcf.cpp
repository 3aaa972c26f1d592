/*
 * Converts between VCF, compressed VCF and BCF using htslib alone. The input header is copied and
 * written to a staged output opened in the target format's mode, then each record is copied
 * through `bcf_write` unchanged. The staged output is committed only after htslib closes it
 * without error. `split_threads` divides the thread budget between reader and writer, and the
 * writer's share is capped by the same input-size rule as the reader's. MessagePack as a target is
 * refused.
 */
#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "convert/conversions.hpp"
#include "convert/vcf_input.hpp"
#include "utils/errno_report.hpp"
#include "utils/file_size_limit.hpp"
#include "utils/hts_handles.hpp"
#include "utils/logging.hpp"
#include "utils/staged_output.hpp"
#include "utils/utf8.hpp"

namespace meltova::convert {

namespace {

constexpr std::string_view kLogTarget = "meltova::convert";

// Maps each format to an htslib mode: "w" for plain text, "wz" for BGZF-compressed text, "wb" for
// BCF. A value outside the enum falls back to plain text.
const char* write_mode(formats::VcfFormat format) noexcept {
    switch (format) {
        case formats::VcfFormat::Vcf:
            return "w";
        case formats::VcfFormat::VcfCompressed:
            return "wz";
        case formats::VcfFormat::Bcf:
            return "wb";
    }
    return "w";
}

Result<hts::HtsFilePtr> create_output(const std::string& path, formats::VcfFormat format, const bcf_hdr_t* header) {
    if (!is_valid_utf8(path)) return Report("the path is not valid UTF-8");
    errno = 0;
    hts::HtsFilePtr file(hts_open(path.c_str(), write_mode(format)));
    if (!file) return errno_report("htslib could not create the file");
    if (bcf_hdr_write(file.get(), const_cast<bcf_hdr_t*>(header)) != 0) {
        return Report("htslib could not write the VCF header");
    }
    return file;
}

}  // namespace

// One thread of `total` is set aside. A third of the rest, rounded up, goes to reading and the
// remainder to writing, each getting at least one. Example: total 8 leaves 7, so the reader gets
// (7 + 2) / 3 = 3 and the writer 4. A total of 0 or 1 leaves 0 and gives 1 and 1.
ThreadSplit split_threads(std::size_t total) noexcept {
    const std::size_t available = total == 0 ? 0 : total - 1;
    const std::size_t reader = std::max<std::size_t>((available + 2) / 3, 1);
    const std::size_t writer = std::max<std::size_t>(available > reader ? available - reader : 0, 1);
    return {reader, writer};
}

Status vcf_to_vcf(const ConvertParams& params, formats::VcfLikeFormat output_format) {
    const ThreadSplit threads = split_threads(params.total_threads);
    auto input = VcfInput::open(params.input);
    if (!input.ok()) return std::move(input).error().context(fmt::format("Failed to open VCF file `{}`", params.input));
    if (Status set = input->set_threads(threads.reader); !set.ok()) {
        return std::move(set).error().context("Failed to set VCF reader threads");
    }
    // The output is written with this duplicate of the input header, and its handle frees it on
    // every return.
    const hts::BcfHdrPtr header(bcf_hdr_dup(input->header()));
    if (!header) return Report("htslib could not copy the VCF header");
    // Checked only after the input is open, so the error can name the input's format.
    if (output_format.is_message_pack()) {
        return Report(fmt::format("Cannot convert {} to MessagePack format", formats::debug_string(input->format())));
    }
    MELTOVA_INFO("Converting using htslib", log::kv("from", formats::debug_string(input->format())),
                 log::kv("to", output_format.debug_string()));

    const auto writer_failure = [&] {
        return fmt::format("Failed to create VCF writer for output file `{}`", params.output);
    };
    auto staged = StagedOutput::create(params.output, output_format.index_family()).with_context(writer_failure);
    if (!staged.ok()) return std::move(staged).error();
    auto output = create_output(staged->path(), *output_format.vcf_format(), header.get()).with_context(writer_failure);
    if (!output.ok()) return std::move(output).error();
    // The writer's share is capped by the input's size, as the reader's is: a small input has few
    // blocks to compress.
    const std::size_t writer_threads = input->busy_threads(threads.writer);
    if (hts_set_threads(output->get(), static_cast<int>(writer_threads)) != 0) {
        return Report(fmt::format("htslib could not start {} threads", writer_threads))
            .context("Failed to set VCF writer threads");
    }
    for (;;) {
        MELTOVA_TRY_ASSIGN(const bool read, input->next().with_context([&] {
            return fmt::format("Failed to read record from VCF file `{}`", params.input);
        }));
        if (!read) break;
        // Each record is written while the input buffer still holds it, because the next `next`
        // call overwrites that buffer.
        if (bcf_write(output->get(), header.get(), input->record()) != 0) {
            return report_size_limit(*staged, Report("htslib could not write the record"))
                .context("Failed to write record to output file");
        }
    }
    // Closing writes what htslib still buffers; a failure there leaves the output incomplete.
    if (hts_close(output->release()) != 0) {
        return report_size_limit(*staged, Report("htslib could not finish the file"))
            .context(fmt::format("Failed to close output file `{}`", params.output));
    }
    // Commit follows only a clean close; every earlier return skips it.
    return staged->commit();
}

}  // namespace meltova::convert
