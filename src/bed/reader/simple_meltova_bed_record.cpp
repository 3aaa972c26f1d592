/*
 * Turns one tab-separated calls-BED line into a `SimpleMeltovaBedRecord` and formats a record for
 * debugging. `parse` cuts the first 15 columns into views of the line, then checks genotype, beta
 * and start in that order, so the first failing check decides the error. It picks the call kind
 * from the beta, the no_snp column and the de novo column.
 */
#include "bed/reader/simple_meltova_bed_record.hpp"

#include <array>
#include <cstddef>
#include <vector>

#include <fmt/format.h>

#include "cli/value_parser.hpp"

namespace meltova::bed {

namespace {

constexpr std::size_t kColumns = SimpleMeltovaBedRecord::kColumns;

// The message of each missing column, in column order.
constexpr std::array<std::string_view, kColumns> kMissing = {
    "Missing chr column",
    "Missing start column",
    "Missing end column",
    "Missing name column",
    "Missing beta column",
    "Missing strand column",
    "Missing unmod column",
    "Missing mod column",
    "Missing no_snp column",
    "Missing snp column",
    "Missing coverage column",
    "Missing genotype column",
    "Missing genotype_likelihood column",
    "Missing genotype_confidence column",
    "Missing de_novo column",
};

// These are the 0-based numbers of the columns `parse` reads; the other columns are only counted.
enum Column : std::size_t {
    kChr = 0,
    kStart = 1,
    kBeta = SimpleMeltovaBedRecord::kBetaColumn,
    kNoSnp = 8,
    kGenotype = 11,
    kCpg = 14
};

std::string quoted_list(const std::vector<std::string_view>& parts) {
    std::string out = "[";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += ", ";
        out += sequence::debug_string(sequence::ShortString(parts[i]));
    }
    return out + "]";
}

template <class T>
Result<T> parse_number(std::string_view text) {
    auto parsed = cli::parse_value<T>(text);
    // `cli::parse_value` yields either the value or a `ParseError`, whose reason becomes the
    // report's message.
    if (auto* failure = std::get_if<cli::ParseError>(&parsed)) return Report(std::move(failure->reason));
    return std::get<T>(parsed);
}

}  // namespace

Result<SimpleMeltovaBedRecord> SimpleMeltovaBedRecord::parse(std::string_view line) {
    std::array<std::string_view, kColumns> columns;
    std::size_t found = 0;
    std::size_t begin = 0;
    // At most 15 columns are cut. The 15th stops at the next tab, so any further columns are
    // ignored, and a line with no tab gives one column.
    while (found < kColumns) {
        const std::size_t tab = line.find('\t', begin);
        columns[found++] = line.substr(begin, tab == std::string_view::npos ? std::string_view::npos : tab - begin);
        if (tab == std::string_view::npos) break;
        begin = tab + 1;
    }
    if (found < kColumns) return Report(std::string(kMissing[found]));

    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const std::size_t slash = columns[kGenotype].find('/', from);
        // Splitting at every "/" keeps empty parts: "C/T" gives two parts, "C" one and "C/T/A"
        // three, and only two parts pass.
        parts.push_back(columns[kGenotype].substr(from, slash == std::string_view::npos ? slash : slash - from));
        if (slash == std::string_view::npos) break;
        from = slash + 1;
    }
    if (parts.size() != 2) {
        return Report("Failed to parse genotype column, expected format 'N/N' or similar, but got " +
                      quoted_list(parts));
    }
    auto first = types::parse_base(parts[0]);
    if (!first.ok()) return std::move(first).error().context("Failed to parse from base");
    auto second = types::parse_base(parts[1]);
    if (!second.ok()) return std::move(second).error().context("Failed to parse to base");

    auto beta = parse_number<float>(columns[kBeta]);
    if (!beta.ok()) return std::move(beta).error().context("Failed to parse beta value");

    SimpleMeltovaBedRecord record;
    // A zero-beta call needs a beta of exactly 0 and a no_snp column other than "0"; a zero beta
    // with no_snp "0" falls through to an unmethylated CpG call. For example, beta "0.8", column
    // 15 "NEW" and genotype "C/T" give DenovoCpG{C, true}, and a beta of exactly 0.5 counts as not
    // methylated.
    if (*beta == 0.0F && columns[kNoSnp] != "0") {
        record.call = ZeroBeta{*first, *second};
    } else if (columns[kCpg] == "NEW") {
        record.call = DenovoCpG{*first, *beta > 0.5F};
    } else {
        record.call = ReferenceCpG{*first, *beta > 0.5F};
    }
    record.chr = sequence::ShortString(columns[kChr]);
    // The start is parsed last, after the call is chosen, so a line that is bad in both beta and
    // start reports the beta.
    auto start = parse_number<std::uint32_t>(columns[kStart]);
    if (!start.ok()) return std::move(start).error().context("Failed to parse position");
    record.start = *start;
    return record;
}

std::string debug_string(const SimpleMeltovaBedRecord& record) {
    const std::string call = std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, SimpleMeltovaBedRecord::ZeroBeta>) {
                return fmt::format("ZeroBeta({}, {})", types::to_char(value.first), types::to_char(value.second));
            } else {
                return fmt::format("{}({}, {})",
                                   std::is_same_v<T, SimpleMeltovaBedRecord::DenovoCpG> ? "DenovoCpG" : "ReferenceCpG",
                                   types::to_char(value.base), value.methylated);
            }
        },
        record.call);
    return fmt::format("SimpleMeltovaBedRecord {{ chr: {}, start: {}, call: {} }}", sequence::debug_string(record.chr),
                       record.start, call);
}

}  // namespace meltova::bed
