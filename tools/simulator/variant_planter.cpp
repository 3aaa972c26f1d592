/*
 * Plants SNVs and indels on one contig in two passes. The first pass counts callable bases, CpG
 * bases and bases where a transition would create a CpG, and weights repeat bases for indels, so
 * the per-base probabilities can be scaled to the requested rates and ti/tv. The second pass draws
 * one uniform per position to choose an SNV, an indel or nothing. Variants keep at least one
 * untouched base between them, and indels are shifted to their leftmost equivalent position.
 */
#include "variant_planter.hpp"

#include <algorithm>

#include "background_model.hpp"
#include "random.hpp"

namespace meltova::sim {
namespace {

enum class SiteClass : std::uint8_t { Plain, CpgMember, CpgGain };

// CpgMember is either base of a CG. CpgGain is a T before a G or an A after a C, where the
// transition T>C or A>G creates a CpG. Off-contig neighbours read as N and never match.
SiteClass site_class(const std::string& seq, std::size_t p) {
    const char base = seq[p];
    const char prev = p > 0 ? seq[p - 1] : 'N';
    const char next = p + 1 < seq.size() ? seq[p + 1] : 'N';
    if ((base == 'C' && next == 'G') || (base == 'G' && prev == 'C')) return SiteClass::CpgMember;
    if ((base == 'T' && next == 'G') || (base == 'A' && prev == 'C')) return SiteClass::CpgGain;
    return SiteClass::Plain;
}

// Walks the features alongside increasing positions and reports the repeat unit length at each.
class RepeatCursor {
  public:
    explicit RepeatCursor(const std::vector<Feature>& features) : features_(features) {}

    // Positions must be asked in non-decreasing order because next_ only advances. Returns the
    // period of the first not-yet-ended feature when it covers pos, else 0.
    std::int32_t period_at(std::int64_t pos) {
        while (next_ < features_.size() && features_[next_].end <= pos) ++next_;
        if (next_ < features_.size() && features_[next_].start <= pos) return features_[next_].period;
        return 0;
    }

  private:
    const std::vector<Feature>& features_;
    std::size_t next_ = 0;
};

// Heterozygous with probability het_fraction, with the alternative on haplotype 0 or 1 by a coin
// flip; otherwise {1, 1}.
std::array<std::uint8_t, 2> draw_zygosity(double het_fraction, Rng& rng) {
    if (!rng.chance(het_fraction)) return {1, 1};
    return rng.coin() ? std::array<std::uint8_t, 2>{1, 0} : std::array<std::uint8_t, 2>{0, 1};
}

}  // namespace

std::vector<Variant> plant_variants(const Contig& contig, const VariantParams& params, std::uint64_t seed) {
    const std::string& seq = contig.seq;
    const auto length = static_cast<std::int64_t>(seq.size());
    Rng rng(seed);

    double bases = 0.0;
    double cpg_members = 0.0;
    double cpg_gains = 0.0;
    double indel_weight_sum = 0.0;
    {
        RepeatCursor repeats(contig.features);
        for (std::int64_t p = 0; p < length; ++p) {
            if (seq[p] == 'N') continue;
            bases += 1.0;
            const SiteClass cls = site_class(seq, static_cast<std::size_t>(p));
            cpg_members += cls == SiteClass::CpgMember;
            cpg_gains += cls == SiteClass::CpgGain;
            indel_weight_sum += repeats.period_at(p) > 0 ? params.repeat_indel_factor : 1.0;
        }
    }
    if (bases == 0.0) return {};
    const double excess_factor = params.cpg_transition_factor - 1.0;
    const double gain_share = cpg_gains > 0.0 ? params.cpg_gain_balance : 0.0;
    // Per base, transitions weigh alpha, the two transversions together weigh 1, and CpG members
    // weigh alpha * cpg_transition_factor. gain_excess spreads cpg_gain_balance times the members'
    // total excess over the gain sites. alpha solves transitions / transversions = ti_tv. Example:
    // 1000 bases, 20 members, 40 gains, ti_tv 2, factor 10 and balance 1 give alpha = 2000 / 1360
    // ≈ 1.47, member_excess ≈ 13.2 and gain_excess ≈ 6.6.
    const double alpha = params.ti_tv * bases / (bases + excess_factor * (1.0 + gain_share) * cpg_members);
    const double member_excess = excess_factor * alpha;
    const double gain_excess = cpg_gains > 0.0 ? member_excess * gain_share * cpg_members / cpg_gains : 0.0;
    const double weight_sum = bases * (alpha + 1.0) + member_excess * cpg_members + gain_excess * cpg_gains;
    // Dividing by the total weight makes the expected SNV count snv_rate * bases before spacing
    // exclusions. indel_scale likewise keeps the mean indel rate at indel_rate while repeat bases
    // are repeat_indel_factor times more likely.
    const double snv_scale = params.snv_rate * bases / weight_sum;
    const double indel_scale = indel_weight_sum > 0.0 ? params.indel_rate * bases / indel_weight_sum : 0.0;

    std::vector<Variant> variants;
    std::int64_t last_end = -2;  // last base touched by the previous variant
    RepeatCursor repeats(contig.features);
    for (std::int64_t p = 1; p + 1 < length; ++p) {
        const std::int32_t period = repeats.period_at(p);
        // A position is open only when p >= last_end + 2, which leaves a reference base between
        // variants. The loop skips the first and last bases, so every variant has an anchor base
        // before it.
        if (seq[p] == 'N' || p < last_end + 2) continue;
        const SiteClass cls = site_class(seq, static_cast<std::size_t>(p));
        const double excess = cls == SiteClass::CpgMember ? member_excess
                              : cls == SiteClass::CpgGain ? gain_excess
                                                          : 0.0;
        const double transition_weight = alpha + excess;
        const double snv_p = (transition_weight + 1.0) * snv_scale;
        const double indel_p = (period > 0 ? params.repeat_indel_factor : 1.0) * indel_scale;
        const double u = rng.uniform();
        if (u < snv_p) {
            Variant v;
            v.pos = p;
            v.ref = std::string(1, seq[p]);
            // A transition with probability transition_weight / (transition_weight + 1); otherwise
            // one of the two transversions, each equally likely.
            const bool transition = rng.uniform() * (transition_weight + 1.0) < transition_weight;
            const char alt = transition ? transition_of(seq[p]) : transversions_of(seq[p])[rng.below(2)];
            v.alts.emplace_back(1, alt);
            // The second alternative matches neither the reference nor the first alternative, and
            // the genotype puts one alternative on each haplotype.
            if (rng.chance(params.multiallelic_fraction)) {
                std::string others;
                for (const char b : kBases) {
                    if (b != seq[p] && b != alt) others.push_back(b);
                }
                v.alts.emplace_back(1, others[rng.below(others.size())]);
                v.genotype = {1, 2};
            } else {
                v.genotype = draw_zygosity(params.het_fraction, rng);
            }
            last_end = p;
            variants.push_back(std::move(v));
        } else if (u < snv_p + indel_p) {
            std::int64_t indel_length = 0;
            // Inside a repeat whose unit fits, indels are whole units; period 3 with
            // indel_max_length 10 allows at most 3 units, 9 bases. A longer period falls back to a
            // plain length.
            if (period > 0 && period <= params.indel_max_length) {
                const auto units = std::min<std::int64_t>(1 + static_cast<std::int64_t>(rng.geometric(0.5)),
                                                          params.indel_max_length / period);
                indel_length = units * period;
            } else {
                indel_length =
                    std::min<std::int64_t>(1 + static_cast<std::int64_t>(rng.geometric(0.45)), params.indel_max_length);
            }
            const bool deletion = rng.coin();
            // The window from the base before p to the base after the indel must lie inside the
            // contig and contain no N.
            if (p + indel_length + 1 >= length) continue;
            const auto window = std::string_view(seq).substr(static_cast<std::size_t>(p - 1),
                                                             static_cast<std::size_t>(indel_length + 2));
            if (window.find('N') != std::string_view::npos) continue;
            Variant v;
            std::int64_t start = p;
            if (deletion) {
                while (start - 1 >= 1 && seq[start - 1] == seq[start + indel_length - 1]) --start;
                v.pos = start - 1;
                v.ref = seq.substr(static_cast<std::size_t>(v.pos), static_cast<std::size_t>(indel_length + 1));
                v.alts.emplace_back(1, seq[v.pos]);
            } else {
                std::string inserted;
                if (period > 0) {
                    inserted = seq.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(indel_length));
                } else {
                    for (std::int64_t i = 0; i < indel_length; ++i) inserted.push_back(kBases[rng.below(4)]);
                }
                // Each step moves the last inserted base to the front and the anchor one base
                // left, which keeps the edited sequence the same.
                while (start - 1 >= 1 && seq[start - 1] == inserted.back()) {
                    std::rotate(inserted.rbegin(), inserted.rbegin() + 1, inserted.rend());
                    --start;
                }
                v.pos = start - 1;
                v.ref = std::string(1, seq[v.pos]);
                v.alts.push_back(v.ref + inserted);
            }
            v.genotype = draw_zygosity(params.het_fraction, rng);
            // Shifting can move the anchor back next to the previous variant, so spacing is
            // checked again. A deletion reserves bases through v.end() - 1, an insertion only its
            // anchor.
            if (seq[v.pos] == 'N' || v.pos < last_end + 2) continue;
            last_end = deletion ? v.end() - 1 : v.pos;
            variants.push_back(std::move(v));
        }
    }
    return variants;
}

}  // namespace meltova::sim
