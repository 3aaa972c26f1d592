/*
 * Computes one position's methylation call from two independent parts, each of which yields
 * NotApplicable, NoEvidence or a beta. original_part handles a reference CpG C or G, or the
 * partner of a neighbour's de novo CpG, by counting converted reads on the strand that converts
 * that base. denovo_part handles a called C before a G, or a called G after a C. call runs
 * original_part and then denovo_part, returns the first error it meets, and folds the two kinds
 * into a Methylated or into nothing.
 */
#include "metrics/methylation/methylation_call.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "utils/logging.hpp"
#include "utils/report_hook.hpp"

namespace meltova::methylation {

namespace {

constexpr std::string_view kLogTarget = "meltova::metrics::methylation";

using metrics::GenotypeTag;
using metrics::PileupMetrics;
using types::Base;
using Counts = types::ByStrand<std::uint32_t>;

// The outcome of one part of the call.
struct Part {
    // NotApplicable means the position has no role in this part. NoEvidence means it has a role
    // but no usable reads. Beta means the share is in beta.
    enum class Kind : std::uint8_t { NotApplicable, NoEvidence, Beta };
    Kind kind = Kind::NotApplicable;
    // Meaningful only when kind is Beta; otherwise it stays default-constructed.
    types::Probability beta;

    static Part not_applicable() { return {}; }
    static Part no_evidence() { return {Kind::NoEvidence, {}}; }
};

// Wraps a message as a Report that carries the bug-report note, for states that break the pileup
// invariants.
Report broken(std::string message) { return Report(std::move(message)).note(bug_report_note()); }

// Returns the first alt with this base in list order, or null; later entries with the same base
// are ignored.
const metrics::Alt* first_alt(const PileupMetrics& metrics, Base base) {
    for (const metrics::Alt& alt : metrics.alts) {
        if (alt.base == base) return &alt;
    }
    return nullptr;
}

bool is_real_variant(const metrics::Alt& alt) {
    return std::holds_alternative<metrics::AltCall::RealVariant>(alt.call.value());
}

bool has_called_alt(const PileupMetrics& metrics, Base base) {
    // Unlike first_alt, this looks past an uncalled entry for the base to any later entry that is
    // a RealVariant.
    return std::any_of(metrics.alts.begin(), metrics.alts.end(),
                       [base](const metrics::Alt& alt) { return alt.base == base && is_real_variant(alt); });
}

// Whether allele number `number` (1-based) is an alternative allele with base `base`.
bool allele_has_base(const PileupMetrics& metrics, std::uint8_t number, Base base) {
    // Rejects 0 and any number past the alt list before indexing; with two alts, allele 2 reads
    // alts[1] and allele 3 gives false.
    return number >= 1 && number <= metrics.alts.size() && metrics.alts[number - 1].base == base;
}

// A heterozygous genotype one of whose alleles has base `base`.
bool het_with(const PileupMetrics& metrics, const std::optional<metrics::EstimatedGenotype>& genotype, Base base) {
    // A position with no genotype estimate counts as not heterozygous.
    if (!genotype) return false;
    // RefHet has one alt allele number and AltHet has two; every other genotype gives false.
    if (const auto* het = std::get_if<GenotypeTag::RefHet>(&genotype->genotype.value())) {
        return allele_has_base(metrics, het->allele, base);
    }
    if (const auto* het = std::get_if<GenotypeTag::AltHet>(&genotype->genotype.value())) {
        return allele_has_base(metrics, het->first, base) || allele_has_base(metrics, het->second, base);
    }
    return false;
}

bool is_het(const std::optional<metrics::EstimatedGenotype>& genotype) {
    return genotype && (std::holds_alternative<GenotypeTag::RefHet>(genotype->genotype.value()) ||
                        std::holds_alternative<GenotypeTag::AltHet>(genotype->genotype.value()));
}

bool is_hom_alt(const std::optional<metrics::EstimatedGenotype>& genotype) {
    return genotype && std::holds_alternative<GenotypeTag::HomAlt>(genotype->genotype.value());
}

Result<Part> beta_part(double beta) {
    auto probability = types::Probability::make(beta);
    // Probability::make rejected the value, so the counts behind it are inconsistent and the error
    // gets the bug note.
    if (!probability.ok()) return std::move(probability).error().note(bug_report_note());
    return Part{Part::Kind::Beta, *probability};
}

// The heterozygote-corrected share: the converted reads beyond half of all, over the unconverted plus those.
double het_corrected(double converted, double unconverted) {
    // Example: 8 converted and 2 unconverted give total 10, excess 8 - 5 = 3, result 3 / (2 + 3) =
    // 0.6. With 3 converted and 7 unconverted the excess clamps to 0, giving 0.
    const double total = converted + unconverted;
    const double excess = std::max(converted - 0.5 * total, 0.0);
    return excess / (unconverted + excess);
}

// The reference CpG at a C (OT counts, converted base T) or a G (OB counts, converted base A).
Result<Part> original_part(const PileupMetrics& metrics) {
    const metrics::InCpG cpg = metrics.pos_metrics.cpg;
    const metrics::DenovoAdjecent adjacent = metrics.pos_metrics.extended.denovo_adj;
    Base unconverted;
    // The C role is tested first, so a position flagged both as a C and as a G is counted as a C.
    if (cpg == metrics::InCpG::C || adjacent == metrics::DenovoAdjecent::ThisIsTheMatchingC) {
        unconverted = Base::C;
    } else if (cpg == metrics::InCpG::G || adjacent == metrics::DenovoAdjecent::ThisIsTheMatchingG) {
        unconverted = Base::G;
    } else {
        return Part::not_applicable();
    }
    // The code below reads ref_metrics as the unconverted base, so a different reference base is a
    // broken invariant, not a no-call.
    if (metrics.pileup.reference_base != unconverted) {
        return broken(fmt::format("Expected reference {} at the {} of a CpG, found {}", types::to_char(unconverted),
                                  types::to_char(unconverted), types::to_char(metrics.pileup.reference_base)));
    }
    // A C is read on OT, where an unconverted C shows as T; a G is read on OB, where it shows as
    // A.
    const bool top = unconverted == Base::C;
    const Base converted = top ? Base::T : Base::A;
    const metrics::Alt* alt = first_alt(metrics, converted);
    // With no converted-base alt the result is no evidence, even when unconverted reads exist.
    if (alt == nullptr) return Part::no_evidence();
    const Counts& alt_counts = alt->metrics.strand_count;
    const Counts& ref_counts = metrics.ref_metrics.strand_count;
    const auto converted_reads = static_cast<double>(top ? alt_counts.ot : alt_counts.ob);
    const auto unconverted_reads = static_cast<double>(top ? ref_counts.ot : ref_counts.ob);
    const double total = converted_reads + unconverted_reads;
    // Both counts are zero; testing here keeps every share below from dividing by zero.
    if (total == 0) return Part::no_evidence();

    const auto& genotype = metrics.pos_metrics.extended.genotype;
    // A heterozygote whose alt is the converted base adds variant reads to the converted count,
    // and het_corrected removes them.
    if (het_with(metrics, genotype, converted)) return beta_part(het_corrected(converted_reads, unconverted_reads));
    // Any homozygous alternative genotype gives beta 0, whatever its alt base.
    if (is_hom_alt(genotype)) return beta_part(0.0);
    // Otherwise the plain share is used; for example, 3 T and 1 C on OT give 0.75.
    return beta_part(converted_reads / total);
}

// A CpG formed by a called C before a reference G (OT counts) or a called G after a reference C (OB counts).
Result<Part> denovo_part(const PileupMetrics& metrics) {
    const types::SequenceContext& context = metrics.pileup.context;
    bool top;
    // The C case is tried first, so a position with both a called C before a G and a called G
    // after a C is counted on OT.
    if (has_called_alt(metrics, Base::C) && context.after_1 == Base::G) {
        top = true;
    } else if (has_called_alt(metrics, Base::G) && context.before_1 == Base::C) {
        top = false;
    } else {
        return Part::not_applicable();
    }
    const Base formed = top ? Base::C : Base::G;
    const Base converted = top ? Base::T : Base::A;
    // Selects the OT counts for the C case and the OB counts for the G case.
    const auto on_strand = [top](const Counts& counts) { return top ? counts.ot : counts.ob; };
    const metrics::Alt* formed_alt = first_alt(metrics, formed);

    // Here the reference itself is the converted base, so converted reads come from ref_metrics
    // and the formed base's reads from its alt.
    if (metrics.pileup.reference_base == converted) {
        if (formed_alt == nullptr) {
            return broken(top ? "Expected alt C at T->C denovo CpG site" : "Expected alt G at A->G denovo CpG site");
        }
        const auto formed_reads = static_cast<double>(on_strand(formed_alt->metrics.strand_count));
        const auto converted_reads = static_cast<double>(on_strand(metrics.ref_metrics.strand_count));
        const double total = formed_reads + converted_reads;
        if (total == 0) return Part::no_evidence();
        // Any heterozygous genotype triggers the correction here, not only one involving the
        // formed base.
        if (is_het(metrics.pos_metrics.extended.genotype)) {
            // The formed reads take the unconverted role in het_corrected, so the argument order
            // matters.
            return beta_part(het_corrected(converted_reads, formed_reads));
        }
        return beta_part(converted_reads / total);
    }

    // For other reference bases the converted base appears, if at all, as an alt; when it is
    // absent it counts as zero reads.
    const metrics::Alt* converted_alt = first_alt(metrics, converted);
    const Counts converted_counts = converted_alt != nullptr ? converted_alt->metrics.strand_count : Counts{};
    if (formed_alt == nullptr) {
        return broken(top ? "Expected alt C at non-T->C denovo CpG site"
                          : "Expected alt G at non-A->G denovo CpG site");
    }
    // The converted base on the non-converting strand, such as T on OB here, points to a further
    // allele; it is only logged and the call continues.
    if (top && converted_counts.ob != 0) {
        MELTOVA_DEBUG("Evidence for multi-allelic SNP at het D/C site",
                      log::kv("t_counts", types::debug_string(converted_counts)));
    }
    if (!top && converted_counts.ot != 0) {
        MELTOVA_DEBUG("Evidence for multi-allelic SNP at het H/G site",
                      log::kv("a_counts", types::debug_string(converted_counts)));
    }
    const std::uint32_t formed_reads = on_strand(formed_alt->metrics.strand_count);
    const std::uint32_t converted_reads = on_strand(converted_counts);
    // The sum is taken in 64 bits, so two large uint32 counts cannot wrap before the zero test.
    const std::uint64_t total = std::uint64_t{formed_reads} + converted_reads;
    if (total == 0) return Part::no_evidence();
    return beta_part(static_cast<double>(converted_reads) / static_cast<double>(total));
}

}  // namespace

Result<std::optional<metrics::Methylated>> call(const PileupMetrics& metrics) {
    MELTOVA_SPAN(Debug, "methylation_call", log::kv("contig", metrics.pileup.region.region.contig.view()),
                 log::kv("pos", metrics.pileup.pos));
    // original_part runs first, so when both parts would fail only its error is reported.
    auto original = original_part(metrics);
    if (!original.ok()) return std::move(original).error().context("Failed to call methylation");
    auto denovo = denovo_part(metrics);
    if (!denovo.ok()) return std::move(denovo).error().context("Failed to call methylation");

    using Kind = Part::Kind;
    const Kind o = original->kind;
    const Kind d = denovo->kind;
    // Neither part applies, which means no call at all, distinct from NoEvidence.
    if (o == Kind::NotApplicable && d == Kind::NotApplicable) return std::optional<metrics::Methylated>();
    if (o == Kind::Beta && d == Kind::Beta) {
        return std::optional<metrics::Methylated>(metrics::Methylated::Both{original->beta, denovo->beta});
    }
    if (o == Kind::Beta) return std::optional<metrics::Methylated>(metrics::Methylated::OriginalCpG{original->beta});
    if (d == Kind::Beta) return std::optional<metrics::Methylated>(metrics::Methylated::DeNovoCpG{denovo->beta});
    // NoEvidence wins over NotApplicable from the other part, for example a reference CpG with no
    // reads and no de novo role.
    if (o == Kind::NoEvidence || d == Kind::NoEvidence) {
        return std::optional<metrics::Methylated>(metrics::Methylated::NoEvidence{});
    }
    // The checks above already cover all nine pairs of the three kinds.
    return Report("Unexpected variant combination in methylation calling").context("Failed to call methylation");
}

}  // namespace meltova::methylation
