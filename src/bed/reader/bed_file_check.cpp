#include "bed/reader/bed_file_check.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "bed/meltova1/meltova1_bed_format.hpp"
#include "bed/per_read/per_read.hpp"
#include "bed/per_read/per_read_row.hpp"
#include "bed/reader/simple_meltova_bed_record.hpp"
#include "utils/file_probe.hpp"

namespace meltova::bed {

namespace {

constexpr std::size_t kCallsColumns = SimpleMeltovaBedRecord::kColumns;
constexpr std::size_t kBetaColumn = SimpleMeltovaBedRecord::kBetaColumn;

struct KindText {
    std::string_view name;
    std::string_view header;
    std::string_view suggestion;
};

constexpr KindText text_of(BedKind kind) {
    switch (kind) {
        case BedKind::Calls:
            return {"calls", Meltova1BedFormat::kHeader,
                    "Write the calls BED with `meltova call … --bed calls.bed.gz`"};
        case BedKind::PerRead:
            return {"per-read", PerRead::kHeader,
                    "Write the per-read BED with `meltova per-read … --bed reads.bed.gz`"};
    }
    return {};
}

// The row of 15 columns with a "." beta, which `--bed-include-empty` writes for a position without one, read as 0.
std::string with_empty_beta_as_zero(std::string_view line) {
    std::size_t begin = 0;
    for (std::size_t column = 0; column < kBetaColumn; ++column) begin = line.find('\t', begin) + 1;
    std::string row(line);
    if (line.substr(begin, line.find('\t', begin) - begin) == ".") row.replace(begin, 1, "0");
    return row;
}

// Why a headerless first line is no row of `kind`; nothing when it is one.
std::optional<std::string> refuse_row(BedKind kind, std::string_view line) {
    if (kind == BedKind::PerRead) {
        const Status row = check_per_read_row(line);
        if (row.ok()) return std::nullopt;
        return "its first line is not a per-read BED row: " + row.error().one_line();
    }
    const auto columns = static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')) + 1;
    if (columns < kCallsColumns) {
        return fmt::format("its first line has {} column{}, where a calls BED row has {}", columns,
                           columns == 1 ? "" : "s", kCallsColumns);
    }
    // The reader parses the first 15 columns and ignores the others.
    const auto row = SimpleMeltovaBedRecord::parse(with_empty_beta_as_zero(line));
    if (!row.ok()) return "its first line is not a calls BED row: " + row.error().one_line();
    return std::nullopt;
}

// Why the probed file is no BED of `kind`; nothing when it is one, or when its first line could not be read.
std::optional<std::string> refuse(BedKind kind, const FileProbe& probe) {
    // An empty file is read as one without rows.
    if (probe.format.format == empty_format) return std::nullopt;
    if (!probe.plain_text()) return "it is " + describe(probe);
    if (!probe.first_line) return std::nullopt;
    const std::string_view line = *probe.first_line;
    for (const BedKind other : {BedKind::Calls, BedKind::PerRead}) {
        if (line != text_of(other).header) continue;
        if (other == kind) return std::nullopt;
        return fmt::format("its header line is that of a {} BED", text_of(other).name);
    }
    if (line.starts_with('#')) return fmt::format("its header line is not that of a {} BED", text_of(kind).name);
    return refuse_row(kind, line);
}

}  // namespace

Status check_bed_file(const std::string& path, BedKind kind) {
    const std::optional<FileProbe> probe = probe_file(path, true);
    if (!probe) return success();
    const std::optional<std::string> why = refuse(kind, *probe);
    if (!why) return success();
    return Report(fmt::format("`{}` is not a {} BED: {}", path, text_of(kind).name, *why))
        .suggestion(std::string(text_of(kind).suggestion));
}

}  // namespace meltova::bed
