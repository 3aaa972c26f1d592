#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "meltova-types/base.hpp"
#include "sequence/short_string.hpp"
#include "utils/result.hpp"

namespace meltova::bed {

// The calls of a calls-BED row: a reference or de novo CpG with its first genotype base and whether it is methylated,
// or a zero-beta row with both genotype bases.
struct ReferenceCpGCall {
    types::Base base = types::Base::N;
    bool methylated = false;
    friend bool operator==(ReferenceCpGCall, ReferenceCpGCall) = default;
};
struct DenovoCpGCall {
    types::Base base = types::Base::N;
    bool methylated = false;
    friend bool operator==(DenovoCpGCall, DenovoCpGCall) = default;
};
struct ZeroBetaCall {
    types::Base first = types::Base::N;
    types::Base second = types::Base::N;
    friend bool operator==(ZeroBetaCall, ZeroBetaCall) = default;
};

// One row of a calls BED as per-read calling and BAM annotation need it: the contig, the 0-based start and the
// call.
//
//   reference CpG  not zero-beta, column 15 not "NEW"   first genotype base, methylated (beta > 0.5)
//   de novo CpG    not zero-beta, column 15 "NEW"       first genotype base, methylated (beta > 0.5)
//   zero-beta      beta 0 and column 9 not "0"          both genotype bases
//
// Thread safety: a value type.
struct SimpleMeltovaBedRecord {
    using ReferenceCpG = ReferenceCpGCall;
    using DenovoCpG = DenovoCpGCall;
    using ZeroBeta = ZeroBetaCall;
    using Call = std::variant<ReferenceCpG, DenovoCpG, ZeroBeta>;

    // The columns a row is parsed from, and the 0-based column of its beta.
    static constexpr std::size_t kColumns = 15;
    static constexpr std::size_t kBetaColumn = 4;

    sequence::ShortString chr;
    std::uint32_t start = 0;
    Call call;

    // Parses one tab-separated line (without its line end) from its first 15 columns. Checks, in order: the 15
    // columns exist ("Missing {name} column"), the genotype has two parts split at "/" ("Failed to parse genotype
    // column, expected format 'N/N' or similar, but got [...]"), each part is a base ("Failed to parse from base",
    // "Failed to parse to base"), the beta is a float ("Failed to parse beta value"), the start is an unsigned
    // 32-bit integer ("Failed to parse position").
    static Result<SimpleMeltovaBedRecord> parse(std::string_view line);

    friend bool operator==(const SimpleMeltovaBedRecord&, const SimpleMeltovaBedRecord&) = default;
};

// "SimpleMeltovaBedRecord { chr: \"chr1\", start: 10, call: DenovoCpG(C, true) }".
std::string debug_string(const SimpleMeltovaBedRecord& record);

}  // namespace meltova::bed
