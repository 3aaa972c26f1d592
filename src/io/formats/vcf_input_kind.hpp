#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "utils/report.hpp"

namespace meltova::formats {

// How a command reads a VCF or BCF input: whole, from its start to its end, or by region through its index.
enum class VcfReading : std::uint8_t { Whole, Indexed };

// Why the input `path` is not a VCF or BCF file that can be read as `reading` asks, when its content tells: "it is a
// BAM file, not a VCF or BCF file", "it is a folder, not a VCF or BCF file". An indexed read refuses as well a pipe
// ("it is a pipe, which cannot be indexed: it must be a file with its index beside it") and a VCF compressed with
// plain gzip ("it is a gzip-compressed VCF file, which cannot be indexed: recompress it with `zcat {path} | bgzip >
// {bgzf_name(path)}`"). Nothing for a VCF (plain, gzip or BGZF) or a BCF, whose missing index an indexed read reports
// itself; nothing for a pipe read whole, which a probe would drain; nothing for a path that cannot be probed, which
// the reader's own open then reports. The path "-" names a file of that name, not standard input.
//
// Thread safety: reads only the file's first bytes; safe to call from several threads.
std::optional<Report> not_vcf(const std::string& path, VcfReading reading);

// Whether `path` leads to a pipe (a FIFO, process substitution, piped standard input), which can be read only once.
bool is_pipe(const std::string& path);

}  // namespace meltova::formats
