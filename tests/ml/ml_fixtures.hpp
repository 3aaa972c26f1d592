#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "metrics/pileup_metrics.hpp"

// Small position records for feature and scoring tests, with every value the rows read set by hand.
namespace meltova::ml_test {

struct AlleleSpec {
    types::Base base = types::Base::N;
    std::uint32_t depth = 0;
    double baseq = 0.0;
    double mapq = 0.0;
    std::uint32_t ot = 0;
    std::uint32_t ob = 0;
    double baseq_ot = 0.0;
    double baseq_ob = 0.0;
    double mapq_ot = 0.0;
    double mapq_ob = 0.0;
    double aligned = 0.0;
    double indels = 0.0;
    double position = 0.0;
    metrics::FormsDenovo denovo = metrics::FormsDenovo::No;
};

inline metrics::AlleleMetrics allele(const AlleleSpec& s) {
    metrics::AlleleMetrics m;
    m.base = s.base;
    m.depth = s.depth;
    m.baseq = {s.baseq};
    m.mapq = {s.mapq};
    m.strand_count = {s.base, s.ot, s.ob};
    m.baseq_s = {s.base, {s.baseq_ot}, {s.baseq_ob}};
    m.mapq_s = {s.base, {s.mapq_ot}, {s.mapq_ob}};
    m.num_aligned_bases = {s.aligned};
    m.num_indels = {s.indels};
    m.position_in_read = {s.position};
    m.denovo = s.denovo;
    return m;
}

inline std::optional<types::Base> base(char c) {
    if (c == '-') return std::nullopt;
    return types::base_from_char(c);
}

// A record at a reference base with its context ("AG-GT": before_2, before_1, me, after_1, after_2; '-' for a base
// beyond the reference), depth, mapq, mapq0, CpG kind and entropy.
inline metrics::PileupMetrics position(char reference, const char (&context)[6], std::uint32_t depth,
                                       metrics::InCpG cpg, const AlleleSpec& ref,
                                       std::initializer_list<AlleleSpec> alts = {}, double mapq = 60.0,
                                       std::uint32_t mapq0 = 0, double entropy = 0.0) {
    metrics::PileupMetrics m;
    m.pileup.reference_base = types::base_from_char(reference);
    m.pileup.context = {base(context[0]), base(context[1]), types::base_from_char(reference), base(context[3]),
                        base(context[4])};
    m.pos_metrics = metrics::PositionMetrics(depth, {30.0}, {mapq}, mapq0, cpg);
    m.pos_metrics.extended.region_entropy = entropy;
    m.ref_metrics = allele(ref);
    for (const AlleleSpec& spec : alts) m.alts.push_back(metrics::Alt(spec.base, allele(spec)));
    return m;
}

}  // namespace meltova::ml_test
