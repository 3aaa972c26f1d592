/*
 * Checks a text line against the per-read BED row layout by walking its tab-separated columns
 * alongside `kRules`, which holds one rule per header column. Each rule gives the kind of the
 * column. Number rules also carry the largest value of the PerRead field written there, so a value
 * the writer could not have produced is refused. The header without its "#" supplies the column
 * names for error messages, and it is consumed in step with the line.
 */
#include "bed/per_read/per_read_row.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "bed/per_read/per_read.hpp"

namespace meltova::bed {

namespace {

// The kinds of value a column can hold. A `Name` column accepts any text, an empty one included.
enum class Column : unsigned char { Name, Number, Orientation, Positions };

struct ColumnRule {
    Column kind;
    std::uint64_t max = 0;  // of a number
};

constexpr std::uint64_t kU64 = std::numeric_limits<std::uint64_t>::max();

// The largest value of a field of the row, as the writer writes it.
template <typename Field>
constexpr ColumnRule number() {
    // The limit is that of the field's type: 255 for the uint8_t `mapq`, 65535 for the uint16_t
    // `flag` and `num_cpg`, and 2^64-1 for the uint64_t fields.
    return {Column::Number, std::numeric_limits<Field>::max()};
}

// The columns in the order of the header, numbers as wide as the fields they are written from.
constexpr std::array<ColumnRule, 16> kRules = {{
    {Column::Name},                            // chr
    number<decltype(PerRead::start)>(),        // start
    number<decltype(PerRead::end)>(),          // end
    {Column::Name},                            // read_id
    number<decltype(PerRead::mapq)>(),         // mapq
    {Column::Orientation},                     // orientation
    number<decltype(PerRead::insert_size)>(),  // insert_size
    number<decltype(PerRead::read_length)>(),  // read_length
    number<decltype(PerRead::flag)>(),         // flag
    number<decltype(PerRead::num_cpg)>(),      // num_cpg
    number<decltype(PerRead::num_mod)>(),      // num_mod
    {Column::Positions},                       // mod_cpgs
    {Column::Positions},                       // unmod_cpgs
    {Column::Positions},                       // snp_cpgs
    {Column::Positions},                       // mod_denovos
    {Column::Positions},                       // unmod_denovos
}};
// Keeps the rule table and the header in step: the header's 15 tabs give 16 names, one for each of
// the 16 rules.
static_assert(static_cast<std::size_t>(std::count(PerRead::kHeader.begin(), PerRead::kHeader.end(), '\t')) + 1 ==
              kRules.size());

// `from_chars` for an unsigned type takes no sign and no leading space. It reports out-of-range on
// overflow, and the end check rejects trailing characters. For example, "256" fails for `mapq`
// (max 255), and "12x" fails for any column.
bool number_within(std::string_view text, std::uint64_t max) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && value <= max;
}

// An empty field is an empty list. Otherwise every comma-separated piece must be a number, so
// "1,,2" or a trailing comma fails on the empty piece. On the last piece `find` returns npos, and
// `substr` takes the rest of the text.
bool positions(std::string_view text) {
    if (text.empty()) return true;
    for (std::size_t begin = 0;;) {
        const std::size_t comma = text.find(',', begin);
        if (!number_within(text.substr(begin, comma - begin), kU64)) return false;
        if (comma == std::string_view::npos) return true;
        begin = comma + 1;
    }
}

bool follows(const ColumnRule& rule, std::string_view value) {
    switch (rule.kind) {
        case Column::Name:
            return true;
        case Column::Number:
            return number_within(value, rule.max);
        case Column::Orientation:
            return value == "+" || value == "-";
        case Column::Positions:
            return positions(value);
    }
    // Reached only for a value outside the four enumerators.
    return false;
}

std::string what_is_written(const ColumnRule& rule) {
    switch (rule.kind) {
        case Column::Name:
            return "text";
        case Column::Number:
            return rule.max == kU64 ? "a whole number" : fmt::format("a whole number up to {}", rule.max);
        case Column::Orientation:
            return "+ or -";
        case Column::Positions:
            return "whole numbers separated by commas, or nothing";
    }
    return {};
}

}  // namespace

Status check_per_read_row(std::string_view line) {
    // The columns are counted first, so a wrong count gets its own message before any value is
    // judged. For example, a line with 14 tabs has 15 columns and is refused with "it has 15
    // columns".
    const auto columns = static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')) + 1;
    if (columns != kRules.size()) {
        return Report(fmt::format("it has {} column{}, where a per-read BED row has {}", columns,
                                  columns == 1 ? "" : "s", kRules.size()));
    }
    // The header without its "#" names the columns.
    std::string_view names = PerRead::kHeader.substr(1);
    // With the count known to be 16, each pass peels one column off `line` and one name off
    // `names`. On the last column no tab is left, so `substr` and `remove_prefix` take everything
    // that remains.
    for (const ColumnRule& rule : kRules) {
        const std::size_t tab = line.find('\t');
        const std::size_t name_tab = names.find('\t');
        const std::string_view value = line.substr(0, tab);
        if (!follows(rule, value)) {
            return Report(fmt::format("its {} column holds `{}`, where the per-read writer writes {}",
                                      names.substr(0, name_tab), value, what_is_written(rule)));
        }
        line.remove_prefix(tab == std::string_view::npos ? line.size() : tab + 1);
        names.remove_prefix(name_tab == std::string_view::npos ? names.size() : name_tab + 1);
    }
    return success();
}

}  // namespace meltova::bed
