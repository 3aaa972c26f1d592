/*
 * Converts the four strand evidence counts to the signed 32-bit integers that a VCF Integer field
 * holds, then writes them as M5mC_Strands.
 */
#include "vcf/strand_info_field.hpp"

#include <array>
#include <limits>
#include <span>

#include <fmt/format.h>

namespace meltova::vcf_record {

Status write_info(const metrics::MethylationEvidenceStrandInfo& info, vcf::BcfLine& record) {
    const std::array<std::uint32_t, 4> counts = {info.unmod, info.modified, info.no_snp, info.snp};
    std::array<std::int32_t, 4> values{};
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // Every count is checked before any value is written. A count of 2147483648 fails the
        // whole field instead of wrapping to a negative value, and nothing is set when any count
        // fails.
        if (counts[i] > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
            return Report(fmt::format("The count {} does not fit in a 32-bit signed integer", counts[i]))
                .context("Failed to set M5mC_Strands field");
        }
        values[i] = static_cast<std::int32_t>(counts[i]);
    }
    // A negative htslib status is reported with the field's name and the status number.
    const int status = record.set_info(kMethylationStrandInfo.id, std::span<const std::int32_t>(values));
    if (status < 0) {
        return Report(
                   fmt::format("htslib refused the INFO field {} (status {})", kMethylationStrandInfo.name(), status))
            .context("Failed to set M5mC_Strands field");
    }
    return success();
}

}  // namespace meltova::vcf_record
