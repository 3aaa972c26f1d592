/*
 * Turns a methylation call into its M5mC values, and writes the CPG and CPGnovo flags from a
 * record's CpG state.
 */
#include "vcf/methylation_values.hpp"

#include <array>
#include <span>
#include <string>
#include <variant>

#include "meltova-vcf/value_writers.hpp"

namespace meltova::vcf_record {

boost::container::small_vector<double, 2> m5mc_values(const metrics::Methylated& methylated) {
    using M = metrics::Methylated;
    return std::visit(
        [](const auto& call) -> boost::container::small_vector<double, 2> {
            using Call = std::decay_t<decltype(call)>;
            if constexpr (std::is_same_v<Call, M::Unknown>) {
                return {};
            } else if constexpr (std::is_same_v<Call, M::NoEvidence>) {
                return {0.0};
            } else if constexpr (std::is_same_v<Call, M::Both>) {
                // A Both call gives two values, original beta first and then de-novo beta, for
                // example 0.8 followed by 0.1.
                return {call.original_beta.value(), call.denovo_beta.value()};
            } else {
                // Every remaining alternative is read through its beta member and yields a single
                // value.
                return {call.beta.value()};
            }
        },
        methylated.value());
}

Status write_info(metrics::InCpG cpg, vcf::BcfLine& record) {
    // Any InCpG other than No turns the flag on; a one-element bool list is passed either way, so
    // that one value decides the flag.
    const std::array<bool, 1> set = {cpg != metrics::InCpG::No};
    return vcf::write_info_values(record, kCpgInfo.id, std::span<const bool>(set)).with_context([] {
        return std::string("Failed to write info flag CPG");
    });
}

Status write_info(const std::optional<DeNovoCpGCandidate>& candidate, vcf::BcfLine& record) {
    const std::array<bool, 1> set = {candidate.has_value()};
    return vcf::write_info_values(record, kDeNovoCpgInfo.id, std::span<const bool>(set)).with_context([] {
        return std::string("Failed to write info flag CPGnovo");
    });
}

}  // namespace meltova::vcf_record
