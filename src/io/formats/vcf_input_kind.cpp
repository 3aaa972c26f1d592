/*
 * Screens an input path before a VCF reader opens it. It first asks the filesystem whether the
 * path is a folder or a pipe, and then probes the leading bytes of other paths to name what they
 * hold.
 */
#include "io/formats/vcf_input_kind.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "utils/file_probe.hpp"
#include "utils/utf8.hpp"

namespace meltova::formats {

namespace {

std::filesystem::file_type file_type(const std::string& path) {
    std::error_code error;
    // The error-code overload never throws; a path that cannot be inspected gives a type that is
    // neither folder nor pipe, so the content probe handles it.
    return std::filesystem::status(path, error).type();
}

}  // namespace

std::optional<Report> not_vcf(const std::string& path, VcfReading reading) {
    const std::filesystem::file_type type = file_type(path);
    if (type == std::filesystem::file_type::directory) return Report("it is a folder, not a VCF or BCF file");
    if (type == std::filesystem::file_type::fifo) {
        // Pipes are not probed, since probing would consume bytes that the reader needs.
        if (reading == VcfReading::Whole) return std::nullopt;
        return Report("it is a pipe, which cannot be indexed: it must be a file with its index beside it");
    }
    // "./-" makes the probe open a file named "-" rather than standard input.
    const std::optional<FileProbe> probe = probe_file(path == "-" ? "./-" : path);
    if (!probe) return std::nullopt;
    // LZ4 content counts as unknown, so it falls through to the not-VCF report.
    const htsExactFormat format = probe->lz4 ? unknown_format : probe->format.format;
    if (format == bcf) return std::nullopt;
    if (format == vcf) {
        // Only a VCF compressed with plain gzip is refused, and only for an indexed read.
        if (reading == VcfReading::Whole || probe->format.compression != gzip) return std::nullopt;
        return Report(fmt::format("it is {}, which cannot be indexed: recompress it with `zcat {} | bgzip > {}`",
                                  describe(*probe), meltova::quoted(path), meltova::quoted(bgzf_name(path))));
    }
    return Report(fmt::format("it is {}, not a VCF or BCF file", describe(*probe)));
}

bool is_pipe(const std::string& path) { return file_type(path) == std::filesystem::file_type::fifo; }

}  // namespace meltova::formats
