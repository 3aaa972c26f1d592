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

// Why `line`, the first row, is no row of `kind`; nothing when it is one. `subject` names the line in the reason.
std::optional<std::string> refuse_row(BedKind kind, std::string_view line, std::string_view subject) {
    if (kind == BedKind::PerRead) {
        const Status row = check_per_read_row(line);
        if (row.ok()) return std::nullopt;
        return fmt::format("{} is not a per-read BED row: {}", subject, row.error().one_line());
    }
    const auto columns = static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')) + 1;
    if (columns < kCallsColumns) {
        return fmt::format("{} has {} column{}, where a calls BED row has {}", subject, columns,
                           columns == 1 ? "" : "s", kCallsColumns);
    }
    // The reader parses the first 15 columns and ignores the others.
    const auto row = SimpleMeltovaBedRecord::parse(with_empty_beta_as_zero(line));
    if (!row.ok()) return fmt::format("{} is not a calls BED row: {}", subject, row.error().one_line());
    return std::nullopt;
}

// Whether `line` is the header line of `kind`. A calls header may name more columns after its 15, which the reader
// ignores as it ignores a row's.
bool is_header(BedKind kind, std::string_view line) {
    const std::string_view header = text_of(kind).header;
    if (line == header) return true;
    return kind == BedKind::Calls && line.size() > header.size() && line.starts_with(header) &&
           line[header.size()] == '\t';
}

// Why the probed file is no BED of `kind`; nothing when it is one, or when its first line could not be read.
std::optional<std::string> refuse(BedKind kind, const FileProbe& probe) {
    if (probe.format.format == empty_format) {
        // Both BEDs are read through their tabix index, which tabix cannot make for a file of no bytes. An empty BGZF
        // file is read as one without rows.
        if (probe.format.compression == no_compression) return "it is empty (0 bytes)";
        return std::nullopt;
    }
    if (!probe.plain_text()) return "it is " + describe(probe);
    if (!probe.first_line) return std::nullopt;
    const std::string_view line = *probe.first_line;
    for (const BedKind other : {BedKind::Calls, BedKind::PerRead}) {
        if (!is_header(other, line)) continue;
        if (other != kind) return fmt::format("its header line is that of a {} BED", text_of(other).name);
        if (!probe.first_row) return std::nullopt;
        return refuse_row(kind, *probe.first_row, "its first row under the header line");
    }
    if (line.starts_with('#')) return fmt::format("its header line is not that of a {} BED", text_of(kind).name);
    return refuse_row(kind, line, "its first line");
}

}  // namespace

Status check_bed_file(const std::string& path, BedKind kind) {
    const std::optional<FileProbe> probe = probe_file(path, true);
    if (!probe) return success();
    const auto not_bed = [&](std::string_view why) {
        return Report(fmt::format("`{}` is not a {} BED: {}", path, text_of(kind).name, why));
    };
    if (const std::optional<std::string> why = refuse(kind, *probe)) {
        return not_bed(*why).suggestion(std::string(text_of(kind).suggestion));
    }
    // Text compressed with plain gzip, which tabix cannot index: the readers need the index.
    if (probe->format.compression == gzip) {
        const std::string what =
            probe->format.format == empty_format ? describe(*probe) : std::string("a gzip-compressed BED file");
        const std::string copy = bgzf_name(path);
        return not_bed("it is " + what + ", which cannot be indexed: recompress it with `bgzip`")
            .suggestion(fmt::format("You can recompress and index it with:\n\nzcat {} | bgzip > {}\ntabix -p bed {}",
                                    path, copy, copy));
    }
    return success();
}

}  // namespace meltova::bed
