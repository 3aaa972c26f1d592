/*
 * Builds the four-count MethylationEvidenceStrandInfo for a position by choosing a C side or a G
 * side and reading that side's strand counts from the allele metrics. from_pileup tries roles in a
 * fixed order: first a reference CpG whose reference base matches, then a neighbour's de novo
 * partner, then the first called alt that forms a de novo CpG. from_pileup_with_methylation first
 * tests a DeNovoCpG call with the same context rule as the methylation call, and otherwise falls
 * back to from_pileup.
 */
#include "metrics/methylation/methylation_evidence.hpp"

#include <variant>

namespace meltova::methylation {

namespace {

using metrics::MethylationEvidenceStrandInfo;
using types::Base;

types::ByStrand<std::uint32_t> counts(const metrics::PileupMetrics& metrics, Base base) {
    const metrics::AlleleMetrics* allele = metrics.allele(base);
    // A base without allele metrics counts as zero reads on both strands.
    return allele != nullptr ? allele->strand_count : types::ByStrand<std::uint32_t>{};
}

MethylationEvidenceStrandInfo c_side(const metrics::PileupMetrics& metrics) {
    const auto c = counts(metrics, Base::C);
    const auto t = counts(metrics, Base::T);
    // The field order is unmod, modified, no_snp, snp, which gives C and T on OT, then C and T on
    // OB.
    return {c.ot, t.ot, c.ob, t.ob};
}

MethylationEvidenceStrandInfo g_side(const metrics::PileupMetrics& metrics) {
    const auto g = counts(metrics, Base::G);
    const auto a = counts(metrics, Base::A);
    // The mirror of c_side with the strands swapped: G and A on OB carry the conversion.
    return {g.ob, a.ob, g.ot, a.ot};
}

bool is_real_variant(const metrics::Alt& alt) {
    return std::holds_alternative<metrics::AltCall::RealVariant>(alt.call.value());
}

bool has_called_alt(const metrics::PileupMetrics& metrics, Base base) {
    for (const metrics::Alt& alt : metrics.alts) {
        if (alt.base == base && is_real_variant(alt)) return true;
    }
    return false;
}

}  // namespace

MethylationEvidenceStrandInfo from_pileup(const metrics::PileupMetrics& metrics) {
    const Base reference = metrics.pileup.reference_base;
    const metrics::InCpG cpg = metrics.pos_metrics.cpg;
    const metrics::DenovoAdjecent adjacent = metrics.pos_metrics.extended.denovo_adj;
    // Requiring the reference base to match stops a mismatched InCpG flag from choosing a side;
    // such a position falls through to the later rules.
    if (cpg == metrics::InCpG::C && reference == Base::C) return c_side(metrics);
    if (cpg == metrics::InCpG::G && reference == Base::G) return g_side(metrics);
    if (adjacent == metrics::DenovoAdjecent::ThisIsTheMatchingC) return c_side(metrics);
    if (adjacent == metrics::DenovoAdjecent::ThisIsTheMatchingG) return g_side(metrics);
    // Only the first alt that both forms a de novo CpG and is a RealVariant decides, and any
    // denovo value other than ThisBecomesC selects the G side.
    for (const metrics::Alt& alt : metrics.alts) {
        if (alt.metrics.denovo == metrics::FormsDenovo::No || !is_real_variant(alt)) continue;
        return alt.metrics.denovo == metrics::FormsDenovo::ThisBecomesC ? c_side(metrics) : g_side(metrics);
    }
    return {};
}

MethylationEvidenceStrandInfo from_pileup_with_methylation(const metrics::PileupMetrics& metrics) {
    // If neither context test matches, the general rules still apply.
    if (std::holds_alternative<metrics::Methylated::DeNovoCpG>(metrics.pos_metrics.extended.methylated.value())) {
        const types::SequenceContext& context = metrics.pileup.context;
        if (has_called_alt(metrics, Base::C) && context.after_1 == Base::G) return c_side(metrics);
        if (has_called_alt(metrics, Base::G) && context.before_1 == Base::C) return g_side(metrics);
    }
    return from_pileup(metrics);
}

}  // namespace meltova::methylation
