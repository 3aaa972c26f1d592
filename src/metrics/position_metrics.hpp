#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "meltova-types/codec/codec.hpp"
#include "meltova-types/rms.hpp"
#include "metrics/estimated_genotype.hpp"
#include "metrics/in_cpg.hpp"
#include "metrics/methylated.hpp"
#include "metrics/methylation_evidence_strand_info.hpp"

namespace meltova::metrics {

// Whether a position completes a de novo CpG that an allele of its neighbour forms: it is the reference C followed
// by an alternative G, or the reference G preceded by an alternative C. Serialised by name.
enum class DenovoAdjecent : std::uint8_t { No, ThisIsTheMatchingC, ThisIsTheMatchingG };

std::string_view debug_string(DenovoAdjecent adjacent) noexcept;

// The position-level results of the stages after the metrics stage, each at its initial value until its stage sets
// it: the entropy of the reference window (bits), the genotype, the methylation strand counts and call, and the de
// novo partner kind.
//
// Thread safety: a value type.
struct PositionMetricsExt {
    double region_entropy = 0.0;
    std::optional<EstimatedGenotype> genotype;
    MethylationEvidenceStrandInfo methylation_strand_info;
    Methylated methylated;
    DenovoAdjecent denovo_adj = DenovoAdjecent::No;

    friend bool operator==(const PositionMetricsExt&, const PositionMetricsExt&) = default;
};

// Position-level statistics over all reads of the pileup (N included): the read count, root mean squares of base
// and mapping qualities (0 without reads), the reads with mapping quality 0, and the CpG kind; then the later
// results in `extended`.
//
// Always serialised as one map of ten named entries, the five own fields then the five of `extended`, whatever
// form the encoder gives other structures; read back only from a map.
//
// Thread safety: a value type.
struct PositionMetrics {
    std::uint32_t depth = 0;
    types::RootMeanSquare baseq;
    types::RootMeanSquare mapq;
    std::uint32_t mapq0 = 0;
    InCpG cpg = InCpG::No;
    PositionMetricsExt extended;

    PositionMetrics() = default;
    // The metrics stage's values; `extended` at its initial value.
    PositionMetrics(std::uint32_t depth, types::RootMeanSquare baseq, types::RootMeanSquare mapq, std::uint32_t mapq0,
                    InCpG cpg)
        : depth(depth), baseq(baseq), mapq(mapq), mapq0(mapq0), cpg(cpg) {}

    friend bool operator==(const PositionMetrics&, const PositionMetrics&) = default;
};

// "PositionMetricsExt { region_entropy: 0.0, genotype: None, methylation_strand_info: ..., methylated:
// Methylated::Unknown, denovo_adj: No }".
std::string debug_string(const PositionMetricsExt& extended);
// "PositionMetrics { depth: 10, baseq: RMS(30.00), mapq: RMS(60.00), mapq0: 0, cpg: CpG::C, extended: ... }".
std::string debug_string(const PositionMetrics& metrics);

}  // namespace meltova::metrics

template <>
struct meltova::mpk::Codec<meltova::metrics::DenovoAdjecent> {
    static constexpr std::array<std::string_view, 3> variants = {"No", "ThisIsTheMatchingC", "ThisIsTheMatchingG"};
    static constexpr std::size_t to_index(meltova::metrics::DenovoAdjecent adjacent) noexcept {
        return static_cast<std::size_t>(adjacent);
    }
    static constexpr meltova::metrics::DenovoAdjecent from_index(std::size_t index) noexcept {
        return static_cast<meltova::metrics::DenovoAdjecent>(index);
    }
};

template <>
struct meltova::mpk::Codec<meltova::metrics::PositionMetricsExt> {
    using T = meltova::metrics::PositionMetricsExt;
    static constexpr std::string_view expecting = "struct PositionMetricsExt";
    static constexpr auto fields =
        std::make_tuple(mpk::field("region_entropy", &T::region_entropy), mpk::field("genotype", &T::genotype),
                        mpk::field("methylation_strand_info", &T::methylation_strand_info),
                        mpk::field("methylated", &T::methylated), mpk::field("denovo_adj", &T::denovo_adj));
};

template <>
struct meltova::mpk::Codec<meltova::metrics::PositionMetrics> {
    using T = meltova::metrics::PositionMetrics;
    static constexpr std::string_view expecting = "struct PositionMetrics";
    static constexpr auto fields =
        std::make_tuple(mpk::field("depth", &T::depth), mpk::field("baseq", &T::baseq), mpk::field("mapq", &T::mapq),
                        mpk::field("mapq0", &T::mapq0), mpk::field("cpg", &T::cpg));
    static constexpr auto flattened = mpk::flatten(&T::extended);
};
