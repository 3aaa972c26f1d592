// Genotype estimation from read counts: `EstimatedGenotype::calculate_for_alt` and
// `PileupMetrics::estimate_genotype`.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include <boost/container/small_vector.hpp>
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/policies/policy.hpp>

#include "call/variant_calling/error_model.hpp"
#include "metrics/estimated_genotype.hpp"
#include "metrics/pileup_metrics.hpp"
#include "utils/logging.hpp"

namespace meltova::metrics {

namespace {

constexpr std::string_view kLogTarget = "meltova::metrics::genotype";

namespace policies = boost::math::policies;

// Plain double arithmetic and no exceptions: the hot loop never promotes to long double, and a domain error
// becomes a NaN that the probability checks refuse.
using HotPolicy =
    policies::policy<policies::promote_float<false>, policies::promote_double<false>,
                     policies::domain_error<policies::ignore_error>, policies::overflow_error<policies::ignore_error>,
                     policies::evaluation_error<policies::ignore_error>>;
using Binomial = boost::math::binomial_distribution<double, HotPolicy>;

constexpr double kMinErrorRate = std::numeric_limits<double>::lowest();

double clamp_unit(double value) { return std::clamp(value, 0.0, 1.0); }

// A probability computed in floating point: a value that rounding has carried just past 0 or 1 goes back onto the
// bound. NaN and values further out are left for the range check to refuse.
double snap_to_unit(double value) {
    constexpr double kSlack = 8 * std::numeric_limits<double>::epsilon();
    if (value > 1.0 && value <= 1.0 + kSlack) return 1.0;
    if (value < 0.0 && value >= -kSlack) return 0.0;
    return value;
}

// A probability or the report of its refusal.
Result<types::Probability> probability(double value) { return types::Probability::make(value); }

std::uint8_t allele_number(const GenotypeTag& genotype) {
    if (const auto* het = std::get_if<GenotypeTag::RefHet>(&genotype.value())) return het->allele;
    if (const auto* hom = std::get_if<GenotypeTag::HomAlt>(&genotype.value())) return hom->allele;
    return 0;
}

bool is_ref_het(const EstimatedGenotype& e) { return std::holds_alternative<GenotypeTag::RefHet>(e.genotype.value()); }
bool is_hom_alt(const EstimatedGenotype& e) { return std::holds_alternative<GenotypeTag::HomAlt>(e.genotype.value()); }

// Reference- and allele-supporting read counts of one called allele.
struct Counts {
    std::uint64_t ref = 0;
    std::uint64_t alt = 0;
};

// A set of the bases A, C, G, T and N, one `types::base_bit` each.
using BaseSet = unsigned;

template <class... Bases>
constexpr BaseSet bases(Bases... members) noexcept {
    return (types::base_bit(members) | ...);
}

// Which reads count for one called allele: per strand of origin (OT, OB) the bases that count as reference and as
// allele, and for reads of unknown strand those counted whatever their strand. At CpG and de novo CpG sites only
// the reads whose base the conversion cannot have changed count.
//
//   reference C of a CpG, allele T:   OT  -       OB  reference C, allele T      (an OT T may be a methylated C)
//   reference C of a CpG, allele G:   OT  reference C or T, allele G    OB  reference C, allele G
struct CountRule {
    std::array<BaseSet, 2> ref{};
    std::array<BaseSet, 2> alt{};
    BaseSet ref_any = 0;
    BaseSet alt_any = 0;

    static CountRule of(const PileupMetrics& metrics, const Alt& alt) noexcept {
        using types::Base;
        const Base r = metrics.pileup.reference_base;
        const Base x = alt.base;
        switch (alt.metrics.denovo) {
            case FormsDenovo::ThisBecomesC:
                if (r == Base::T) return {{0, bases(Base::T)}, {0, bases(x)}, 0, 0};
                return {{bases(r), bases(r)}, {bases(Base::C, Base::T), bases(Base::C)}, bases(r), 0};
            case FormsDenovo::ThisBecomesG:
                if (r == Base::A) return {{bases(Base::A), 0}, {bases(x), 0}, 0, 0};
                return {{bases(r), bases(r)}, {bases(Base::G), bases(Base::G, Base::A)}, bases(r), 0};
            case FormsDenovo::No:
                break;
        }
        switch (metrics.pos_metrics.cpg) {
            case InCpG::C:
                if (x == Base::T) return {{0, bases(r)}, {0, bases(Base::T)}, 0, 0};
                return {{bases(Base::C, Base::T), bases(Base::C)}, {bases(x), bases(x)}, 0, bases(x)};
            case InCpG::G:
                if (x == Base::A) return {{bases(r), 0}, {bases(Base::A), 0}, 0, 0};
                return {{bases(Base::G), bases(Base::G, Base::A)}, {bases(x), bases(x)}, 0, bases(x)};
            case InCpG::No:
                break;
        }
        return {{bases(r), bases(r)}, {bases(x), bases(x)}, bases(r), bases(x)};
    }

    // Counts only the reads of `strand`.
    void keep_only(types::Strand strand) noexcept {
        const std::size_t other = strand == types::Strand::OT ? 1 : 0;
        ref[other] = alt[other] = 0;
        ref_any = alt_any = 0;
    }

    Counts count(const pileup::SimpleReads& reads) const noexcept {
        Counts counts;
        for (const pileup::SimpleRead& read : reads) {
            const BaseSet base = bases(read.base);
            const bool known = read.strand != types::Strand::Unknown;
            const std::size_t strand = read.strand == types::Strand::OT ? 0 : 1;
            counts.ref += ((known ? ref[strand] : ref_any) & base) != 0 ? 1 : 0;
            counts.alt += ((known ? alt[strand] : alt_any) & base) != 0 ? 1 : 0;
        }
        return counts;
    }
};

// The bases a read of allele `allele` can show on each strand: its own, and the T of a methylated C on OT or the A
// of a methylated G on OB when the allele makes a CpG.
std::array<BaseSet, 2> shown_bases(const Alt& allele) noexcept {
    std::array<BaseSet, 2> shown{bases(allele.base), bases(allele.base)};
    if (allele.metrics.denovo == FormsDenovo::ThisBecomesC) shown[0] |= bases(types::Base::T);
    if (allele.metrics.denovo == FormsDenovo::ThisBecomesG) shown[1] |= bases(types::Base::A);
    return shown;
}

// The counting rule of the called allele `self` among the called alleles `called`. Where the reads it counts on one
// strand could be reads of another called allele, and not so on the other strand, only the other strand counts:
//
//   reference C of a CpG, alleles T and G    OT: C T T T G G    OB: T T T G G
//   G counted on OB only                     reference 0, allele 2 (the OT T reads are the T allele's)
CountRule count_rule(const PileupMetrics& metrics, std::span<const std::size_t> called, std::size_t self) {
    CountRule rule = CountRule::of(metrics, metrics.alts[self]);
    std::array<bool, 2> ambiguous{false, false};
    for (const std::size_t i : called) {
        if (i == self) continue;
        const std::array<BaseSet, 2> shown = shown_bases(metrics.alts[i]);
        for (std::size_t strand = 0; strand < 2; ++strand) {
            ambiguous[strand] = ambiguous[strand] || ((rule.ref[strand] | rule.alt[strand]) & shown[strand]) != 0;
        }
    }
    if (ambiguous[0] && !ambiguous[1]) rule.keep_only(types::Strand::OB);
    if (ambiguous[1] && !ambiguous[0]) rule.keep_only(types::Strand::OT);
    return rule;
}

// The mean of two probabilities, or `fallback` when the mean is not one.
types::Probability mean_or(types::Probability a, types::Probability b, types::Probability fallback) {
    auto mean = probability((a.value() + b.value()) / 2.0);
    return mean.ok() ? *mean : fallback;
}

}  // namespace

Result<EstimatedGenotype> EstimatedGenotype::calculate_for_alt(std::uint64_t ref_count, std::uint64_t alt_count,
                                                               std::uint8_t allele,
                                                               const variant_calling::ErrorModel& error_model) {
    if (ref_count == 0 && alt_count == 0) return Report("No ref or alt read counts, cannot compute likelihood");
    const double error_rate = error_model.error_rate().value();
    if (!(error_rate > kMinErrorRate)) return Report("Error rate too small, cannot calculate likelihood");

    const std::uint64_t n = ref_count + alt_count;
    const std::uint64_t minority = std::min(ref_count, alt_count);
    const auto trials = static_cast<double>(n);
    // The 50/50 masses are symmetric: taking both on the lower half makes a balanced split (r = a, or a one read
    // off the middle of an odd depth) evaluate the same mass twice, so that B is exactly 1.
    const Binomial het(trials, 0.5);
    const double p_het = boost::math::pdf(het, static_cast<double>(minority));
    const double p_mode = boost::math::pdf(het, static_cast<double>(n / 2));

    // The chance that the minority count or more of the reads are errors, as one upper tail.
    const Binomial errors(trials, error_rate);
    const double a =
        minority == 0
            ? 1.0
            : snap_to_unit(boost::math::cdf(boost::math::complement(errors, static_cast<double>(minority - 1))));

    if (a > p_het) {
        MELTOVA_TRY(probability(a));
        const double c = clamp_unit((a - p_het) / a);
        const GenotypeTag genotype =
            ref_count < alt_count ? GenotypeTag(GenotypeTag::HomAlt{allele}) : GenotypeTag(GenotypeTag::HomRef{});
        MELTOVA_TRY_ASSIGN(const types::Probability likelihood, probability(1.0 - a));
        MELTOVA_TRY_ASSIGN(const types::Probability confidence, probability(1.0 - c));
        return EstimatedGenotype{genotype, likelihood, confidence};
    }

    MELTOVA_TRY_ASSIGN(const types::Probability b, probability(p_het / p_mode));
    const double c = (p_het - a) / p_het;
    if (std::isnan(c)) {
        auto refused = probability(c);
        return std::move(refused).error();
    }
    MELTOVA_TRY_ASSIGN(const types::Probability likelihood, probability(1.0 - b.value()));
    MELTOVA_TRY_ASSIGN(const types::Probability confidence, probability(1.0 - clamp_unit(c)));
    return EstimatedGenotype{GenotypeTag(GenotypeTag::RefHet{allele}), likelihood, confidence};
}

std::optional<EstimatedGenotype> choose_estimate(std::span<EstimatedGenotype> estimates) {
    if (estimates.empty()) return std::nullopt;
    if (estimates.size() == 1) return estimates.front();

    // `likelihood` is one minus the support of an estimate's genotype: the best supported estimate comes first, and
    // the second is measured against it by their supports. An estimate that finds its allele absent (`HomRef`) says
    // nothing of the others: those that hold their allele come first.
    const auto support = [](const EstimatedGenotype& e) { return 1.0 - e.likelihood.value(); };
    const auto is_hom_ref = [](const EstimatedGenotype& e) {
        return std::holds_alternative<GenotypeTag::HomRef>(e.genotype.value());
    };
    std::stable_sort(estimates.begin(), estimates.end(), [&](const EstimatedGenotype& x, const EstimatedGenotype& y) {
        if (is_hom_ref(x) != is_hom_ref(y)) return is_hom_ref(y);
        return support(x) > support(y);
    });
    const EstimatedGenotype& first = estimates[0];
    const EstimatedGenotype& second = estimates[1];
    const double ratio = support(second) / support(first);
    const bool combine = (is_ref_het(first) && is_ref_het(second) && ratio > 0.8) ||
                         (((is_ref_het(first) && is_hom_alt(second)) || (is_hom_alt(first) && is_ref_het(second))) &&
                          (std::isnan(ratio) || ratio > 0.5)) ||
                         (is_hom_alt(first) && is_hom_alt(second));
    if (!combine) return first;
    return EstimatedGenotype{
        GenotypeTag::alt_het(allele_number(first.genotype), allele_number(second.genotype)),
        mean_or(first.likelihood, second.likelihood, first.likelihood),
        mean_or(first.confidence, second.confidence, first.confidence),
    };
}

std::optional<EstimatedGenotype> PileupMetrics::estimate_genotype(
    std::optional<double> threshold, const variant_calling::ErrorModel& error_model) const {
    bool any_called = false;
    boost::container::small_vector<std::size_t, 2> called;
    for (std::size_t i = 0; i < alts.size(); ++i) {
        const Alt& alt = alts[i];
        if (!std::holds_alternative<AltCall::RealVariant>(alt.call.value())) continue;
        any_called = true;
        if (threshold && !(alt.filters.ml && *alt.filters.ml >= *threshold)) continue;
        called.push_back(i);
    }

    if (!any_called) {
        const MethylationEvidenceStrandInfo& info = pos_metrics.extended.methylation_strand_info;
        if (info.no_snp == 0 && info.snp == 0) return std::nullopt;
        auto estimate = EstimatedGenotype::calculate_for_alt(info.no_snp, info.snp, 1, error_model);
        if (!estimate.ok()) return std::nullopt;
        return EstimatedGenotype{GenotypeTag(GenotypeTag::HomRef{}), estimate->likelihood, estimate->confidence};
    }

    boost::container::small_vector<EstimatedGenotype, 2> estimates;
    for (const std::size_t i : called) {
        const auto number = static_cast<std::uint8_t>((i + 1) % 256);
        if (number == 0) continue;
        const Counts counts = count_rule(*this, {called.data(), called.size()}, i).count(pileup.reads);
        auto estimate = EstimatedGenotype::calculate_for_alt(counts.ref, counts.alt, number, error_model);
        if (estimate.ok()) {
            estimates.push_back(*estimate);
            continue;
        }
        MELTOVA_DEBUG("Allele left out of the genotype", log::kv("contig", pileup.region.region.contig.view()),
                      log::kv("pos", pileup.pos), log::kv("allele", types::to_char(alts[i].base)),
                      log::kv("ref_count", counts.ref), log::kv("alt_count", counts.alt),
                      log::kv("error", estimate.error().one_line()));
    }

    return choose_estimate({estimates.data(), estimates.size()});
}

}  // namespace meltova::metrics
