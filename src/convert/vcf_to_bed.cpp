/*
 * Converts a VCF or BCF file, or standard input, to BED rows. The input is opened and given two
 * reader threads, then the BED writer is created. Each record read is turned into one row through
 * a view of the header and record, until `next` reports the end. The result is the writer's close
 * status, wrapped under "Failed to convert VCF to BED".
 */
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "convert/bed_output.hpp"
#include "convert/conversions.hpp"
#include "convert/vcf_input.hpp"
#include "utils/report_hook.hpp"

namespace meltova::convert {

namespace {

constexpr std::size_t kReaderThreads = 2;

Result<VcfInput> open_input(const std::string& path) {
    if (path == "-") return VcfInput::open(path).context("Failed to open stdin to read VCF file");
    std::error_code error;
    // A named pipe, a directory or a missing path all fail this test and are refused with a
    // pointer to the bug report address; only "-" skips the test.
    if (!std::filesystem::is_regular_file(path, error)) {
        return Report("VCF input can only be file or stdin")
            .note(fmt::format("If you need to read VCF input from another source, please open an issue at {}",
                              bug_report_url()));
    }
    return VcfInput::open(path).context(fmt::format("Failed to open VCF file `{}`", path));
}

Status convert_records(const ConvertParams& params, bed::BedFormat output_format) {
    MELTOVA_TRY_ASSIGN(VcfInput input, open_input(params.input));
    MELTOVA_TRY(input.set_threads(kReaderThreads).context("Failed to set VCF reader threads"));
    MELTOVA_TRY_ASSIGN(CallsBedWriter output, create_bed_output(params.output, output_format));
    for (;;) {
        MELTOVA_TRY_ASSIGN(const bool read, input.next().with_context([&] {
            return fmt::format("Failed to read record from VCF file `{}`", params.input);
        }));
        if (!read) break;
        // The view borrows the input's header and reused record buffer, so the row must be built
        // before the next call to `next` overwrites that buffer.
        auto row = bed::Meltova1BedFormat::from_vcf(vcf::RecordView{input.header(), input.record()}, params.bed_params);
        if (!row.ok()) return std::move(row).error().context("Failed to convert record to BED format");
        MELTOVA_TRY(write_row(output, *row));
    }
    return std::move(output).close();
}

}  // namespace

Status vcf_to_bed(const ConvertParams& params, bed::BedFormat output_format) {
    return convert_records(params, output_format).context("Failed to convert VCF to BED");
}

}  // namespace meltova::convert
