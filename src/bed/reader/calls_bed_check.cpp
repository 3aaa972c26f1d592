/*
 * Checks before a run that a path names a calls BED, and then opens it. `check_calls_bed` opens
 * the path with htslib and refuses binary and other non-text formats from the detected format
 * alone. For other files it reads one line and passes it to `check_first_line`, which accepts the
 * calls header, or a row of exactly `kColumns` columns that `SimpleMeltovaBedRecord::parse` takes.
 * `open_calls` runs this check before `MeltovaBedReader::open` and wraps either failure in the
 * same context.
 */
#include "bed/reader/calls_bed_check.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "bed/hts_path.hpp"
#include "bed/meltova1/meltova1_bed_format.hpp"
#include "bed/per_read/per_read.hpp"
#include "bed/reader/simple_meltova_bed_record.hpp"
#include "utils/hts_handles.hpp"

namespace meltova::bed {

namespace {

constexpr std::size_t kColumns = SimpleMeltovaBedRecord::kColumns;
constexpr std::size_t kBetaColumn = SimpleMeltovaBedRecord::kBetaColumn;

Report not_calls_bed(const std::string& path, std::string_view why) {
    return Report(fmt::format("`{}` is not a calls BED: {}", path, why))
        .suggestion("Write the calls BED with `meltova call … --bed calls.bed.gz`");
}

// Why a file of this format is no calls BED, told without reading a line; nothing for text, judged by its first line.
std::optional<std::string_view> format_refusal(const htsFormat& format) {
    // Only the formats named here are refused. Any other detected format, plain text among them,
    // falls to the default and is judged by its first line.
    switch (format.format) {
        case htsExactFormat::bam:
            return "it is a BAM file";
        case htsExactFormat::bcf:
            return "it is a BCF file";
        case htsExactFormat::cram:
            return "it is a CRAM file";
        case htsExactFormat::vcf:
            return "its first line is a VCF header";
        case htsExactFormat::empty_format:
            return "it is empty";
        case htsExactFormat::unknown_format:
        case htsExactFormat::binary_format:
        case htsExactFormat::bai:
        case htsExactFormat::csi:
        case htsExactFormat::gzi:
        case htsExactFormat::tbi:
        case htsExactFormat::hts_crypt4gh_format:
        case htsExactFormat::d4_format:
            return "it is not a text file";
        default:
            return std::nullopt;
    }
}

// The row of 15 columns with a "." beta, which `--bed-include-empty` writes for a position without one, read as 0.
std::string with_empty_beta_as_zero(std::string_view line) {
    std::size_t begin = 0;
    // Each step moves `begin` just past the next tab. After `kBetaColumn` steps it is the start of
    // column `kBetaColumn`, counted from 0.
    for (std::size_t column = 0; column < kBetaColumn; ++column) begin = line.find('\t', begin) + 1;
    std::string row(line);
    // Only a beta of exactly "." is replaced, by one character, so the other columns keep their
    // offsets. Only this copy is parsed; the file is not changed.
    if (line.substr(begin, line.find('\t', begin) - begin) == ".") row.replace(begin, 1, "0");
    return row;
}

Status check_first_line(const std::string& path, std::string_view line) {
    // Only an exact match counts: a calls header followed by more columns falls to the "#" refusal
    // below.
    if (line == Meltova1BedFormat::kHeader) return success();
    if (line == PerRead::kHeader) return not_calls_bed(path, "its header line is that of a per-read BED");
    if (line.starts_with('#')) return not_calls_bed(path, "its header line is not that of a calls BED");
    const auto columns = static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')) + 1;
    // Exactly `kColumns` columns are accepted; a row with extra columns is refused as firmly as
    // one with too few.
    if (columns != kColumns) {
        return not_calls_bed(path, fmt::format("its first line has {} column{}, where a calls BED row has {}", columns,
                                               columns == 1 ? "" : "s", kColumns));
    }
    const auto row = SimpleMeltovaBedRecord::parse(with_empty_beta_as_zero(line));
    if (!row.ok()) return not_calls_bed(path, "its first line is not a calls BED row: " + row.error().one_line());
    return success();
}

}  // namespace

Status check_calls_bed(const std::string& path) {
    if (path == "-") return success();
    const std::string local = hts_local_path(path);
    // `stream` owns the handle from `hopen` and closes it on every early return until ownership is
    // handed to `file`.
    hts::HFilePtr stream(hopen(local.c_str(), "r"));
    if (!stream) return success();
    htsFormat format{};
    if (hts_detect_format2(stream.get(), local.c_str(), &format) < 0) return success();
    if (const auto refusal = format_refusal(format)) return not_calls_bed(path, *refusal);

    // The stream is released only after `file` is known to be non-null. Until then, `stream` still
    // closes it on return.
    hts::HtsFilePtr file(hts_hopen(stream.get(), local.c_str(), "r"));
    if (!file) return success();
    static_cast<void>(stream.release());  // now closed with `file`
    hts::KString line;
    // The first line is read through the detected compression. -1 means end of file before any
    // line and is reported as empty; lower values are read errors, which pass and are left to the
    // reader's open.
    const int read = hts_getline(file.get(), '\n', &line.text);
    if (read == -1) return not_calls_bed(path, "it is empty");
    if (read < -1) return success();
    return check_first_line(path, std::string_view(line.text.s, line.text.l));
}

Result<MeltovaBedReader> open_calls(const std::string& path) {
    // Both failures get the same context, so the caller sees one message shape whichever step
    // failed.
    const auto failed = [&path](Report cause) {
        return std::move(cause).context("Failed to read calls from BED file " + path);
    };
    // The check runs before `open`, so a file of the wrong kind fails with its reason rather than
    // with `open`'s missing tabix index error and its indexing suggestion.
    Status judged = check_calls_bed(path);
    if (!judged.ok()) return failed(std::move(judged).error());
    auto calls = MeltovaBedReader::open(path);
    if (!calls.ok()) return failed(std::move(calls).error());
    return calls;
}

}  // namespace meltova::bed
