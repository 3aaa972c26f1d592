/*
 * Draws per-strand CpG methylation levels for both haplotypes of a contig. make_domains cuts the
 * reference into domains, each with a mode and a centre for every mode. assign_methylation finds
 * the CpGs on each haplotype and merges those with reference positions into sorted CpgSite
 * records, while a DomainCursor follows them through the domains. It then levels CpGs that touch
 * inserted bases by searching the domains directly. All draws come from one Rng seeded once, so
 * the order of the draws fixes the output for a given seed.
 */
#include "methylation_model.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "random.hpp"

namespace meltova::sim {
namespace {

enum class Mode : std::uint8_t { Low, Intermediate, High };

struct Domain {
    std::int64_t end = 0;
    Mode mode = Mode::High;
    bool allele_specific = false;
    int methylated_haplotype = 0;
    std::array<double, 3> centre{};  // per mode
};

double draw_centre(Mode mode, const MethylationParams& params, Rng& rng) {
    switch (mode) {
        case Mode::Low:
            return rng.uniform(0.0, 0.05);
        case Mode::Intermediate:
            return rng.uniform(0.25, 0.75);
        case Mode::High:
            break;
    }
    return std::clamp(rng.normal(params.high_level, 0.04), 0.5, 1.0);
}

// Draws around the domain's centre for the given mode, which may differ from domain.mode in
// allele-specific domains, then quantises to 1/kLevelSteps; centre 0.8 drawing 0.81 gives 0.81 ×
// 250 = 202.5, which lround makes 203.
std::uint8_t draw_level(Mode mode, const Domain& domain, Rng& rng) {
    static constexpr std::array<double, 3> kSpread = {0.02, 0.12, 0.06};
    const auto m = static_cast<std::size_t>(mode);
    const double level = std::clamp(rng.normal(domain.centre[m], kSpread[m]), 0.0, 1.0);
    return static_cast<std::uint8_t>(std::lround(level * kLevelSteps));
}

std::vector<Domain> make_domains(const Contig& contig, const MethylationParams& params, Rng& rng) {
    std::vector<Domain> domains;
    const auto length = static_cast<std::int64_t>(contig.seq.size());
    // One uniform draw is compared with cumulative fractions: with island_methylated_fraction 0.1
    // and island_intermediate_fraction 0.2, u = 0.25 gives Intermediate. Centres are drawn for all
    // three modes so allele-specific haplotypes can use the High and Low ones.
    const auto add = [&](std::int64_t end, bool island) {
        Domain d;
        d.end = end;
        const double u = rng.uniform();
        if (island) {
            d.mode = u < params.island_methylated_fraction                                         ? Mode::High
                     : u < params.island_methylated_fraction + params.island_intermediate_fraction ? Mode::Intermediate
                                                                                                   : Mode::Low;
        } else {
            d.mode = u < params.unmethylated_fraction                                  ? Mode::Low
                     : u < params.unmethylated_fraction + params.intermediate_fraction ? Mode::Intermediate
                                                                                       : Mode::High;
        }
        d.allele_specific = rng.chance(params.allele_specific_fraction);
        d.methylated_haplotype = rng.coin() ? 1 : 0;
        for (const Mode mode : {Mode::Low, Mode::Intermediate, Mode::High}) {
            d.centre[static_cast<std::size_t>(mode)] = draw_centre(mode, params, rng);
        }
        domains.push_back(d);
    };
    std::int64_t pos = 0;
    for (const Feature& f : contig.features) {
        if (f.kind != FeatureKind::CpgIsland) continue;
        // Non-island domains get exponential lengths with mean domain_length, plus one base so
        // each step advances; the last one before an island is cut at the island's start. From pos
        // 0, a draw of 499.7 ends the domain at 500.
        while (pos < f.start) {
            pos = std::min(
                f.start,
                pos + 1 + static_cast<std::int64_t>(rng.exponential(static_cast<double>(params.domain_length))));
            add(pos, false);
        }
        add(f.end, true);
        pos = f.end;
    }
    while (pos < length) {
        pos = std::min(length,
                       pos + 1 + static_cast<std::int64_t>(rng.exponential(static_cast<double>(params.domain_length))));
        add(pos, false);
    }
    return domains;
}

struct HapCpg {
    std::int64_t hap_pos = 0;
    std::optional<std::int64_t> c_ref;
    std::optional<std::int64_t> g_ref;
};

std::vector<HapCpg> find_cpgs(const Haplotype& haplotype) {
    std::vector<HapCpg> cpgs;
    const std::string& seq = haplotype.seq();
    // Searching again from p + 1 finds CpGs two bases apart: CGCG gives 0 and 2. The C and the G
    // are mapped separately because an insertion or deletion can separate them.
    for (std::size_t p = seq.find("CG"); p != std::string::npos; p = seq.find("CG", p + 1)) {
        const auto pos = static_cast<std::int64_t>(p);
        cpgs.push_back({pos, haplotype.to_ref(pos), haplotype.to_ref(pos + 1)});
    }
    return cpgs;
}

// Walks the domains alongside increasing reference positions.
class DomainCursor {
  public:
    explicit DomainCursor(const std::vector<Domain>& domains) : domains_(domains) {}
    // The cursor stops at the last domain, so positions past every end get that domain.
    const Domain& at(std::int64_t pos) {
        while (next_ + 1 < domains_.size() && domains_[next_].end <= pos) ++next_;
        return domains_[next_];
    }

  private:
    const std::vector<Domain>& domains_;
    std::size_t next_ = 0;
};

}  // namespace

MethylationMap assign_methylation(const Contig& contig, const std::array<Haplotype, 2>& haplotypes,
                                  const MethylationParams& params, std::uint64_t seed) {
    Rng rng(seed);
    const std::vector<Domain> domains = make_domains(contig, params, rng);
    MethylationMap map;
    std::array<std::vector<HapCpg>, 2> cpgs;
    for (int h = 0; h < 2; ++h) {
        map.levels[h].assign(static_cast<std::size_t>(haplotypes[h].size()), kNotCpg);
        cpgs[h] = find_cpgs(haplotypes[h]);
    }
    const auto mapped = [](const HapCpg& c) { return c.c_ref.has_value() && c.g_ref.has_value(); };

    // CpGs with reference positions, merged across haplotypes by the position of their C.
    DomainCursor cursor(domains);
    std::array<std::size_t, 2> next{0, 0};
    // Skips CpGs touching inserted bases, then takes the smaller C position of the two heads. A
    // haplotype is a carrier only if its head has exactly that position, so a CpG on both
    // haplotypes becomes one site.
    while (true) {
        for (int h = 0; h < 2; ++h) {
            while (next[h] < cpgs[h].size() && !mapped(cpgs[h][next[h]])) ++next[h];
        }
        const bool left = next[0] < cpgs[0].size();
        const bool right = next[1] < cpgs[1].size();
        if (!left && !right) break;
        std::int64_t c_ref = 0;
        if (left && right) {
            c_ref = std::min(*cpgs[0][next[0]].c_ref, *cpgs[1][next[1]].c_ref);
        } else {
            c_ref = left ? *cpgs[0][next[0]].c_ref : *cpgs[1][next[1]].c_ref;
        }
        std::array<const HapCpg*, 2> carriers{nullptr, nullptr};
        for (int h = 0; h < 2; ++h) {
            if (next[h] < cpgs[h].size() && *cpgs[h][next[h]].c_ref == c_ref) carriers[h] = &cpgs[h][next[h]++];
        }
        CpgSite site;
        site.c_ref = c_ref;
        // The G position comes from the first carrier. in_reference needs the G right after the C
        // and a reference CpG there, so a CpG spanning a deletion counts as de novo.
        site.g_ref = *(carriers[0] != nullptr ? carriers[0] : carriers[1])->g_ref;
        site.in_reference = site.g_ref == c_ref + 1 && is_cpg(contig.seq, c_ref);

        const Domain& domain = cursor.at(c_ref);
        // Both shared levels are drawn before the allele-specific check, so they use up draws even
        // where they go unused. The bottom strand gets its own draw only at hemimethylated sites.
        const std::uint8_t shared_top = draw_level(domain.mode, domain, rng);
        const std::uint8_t shared_bottom =
            rng.chance(params.hemimethylated_fraction) ? draw_level(domain.mode, domain, rng) : shared_top;
        for (int h = 0; h < 2; ++h) {
            if (carriers[h] == nullptr) continue;
            if (domain.allele_specific) {
                const Mode mode = h == domain.methylated_haplotype ? Mode::High : Mode::Low;
                site.top[h] = draw_level(mode, domain, rng);
                site.bottom[h] = draw_level(mode, domain, rng);
            } else {
                site.top[h] = shared_top;
                site.bottom[h] = shared_bottom;
            }
            map.levels[h][carriers[h]->hap_pos] = site.top[h];
            map.levels[h][carriers[h]->hap_pos + 1] = site.bottom[h];
        }
        map.sites.push_back(site);
    }

    // CpGs with an inserted base have no reference position; they draw from the domain after the insertion.
    for (int h = 0; h < 2; ++h) {
        for (const HapCpg& c : cpgs[h]) {
            if (mapped(c)) continue;
            // Binary search is used here instead of the cursor because these CpGs are visited per
            // haplotype, not in reference order. An anchor at or past the last domain's end, such
            // as an insertion at the contig's end, uses the last domain.
            const std::int64_t ref_pos = haplotypes[h].ref_anchor(c.hap_pos);
            const auto found = std::upper_bound(domains.begin(), domains.end(), ref_pos,
                                                [](std::int64_t pos, const Domain& d) { return pos < d.end; });
            const Domain& domain = found == domains.end() ? domains.back() : *found;
            const Mode mode =
                domain.allele_specific ? (h == domain.methylated_haplotype ? Mode::High : Mode::Low) : domain.mode;
            // One draw serves both bases, so these CpGs are never hemimethylated, and they get no
            // CpgSite.
            const std::uint8_t level = draw_level(mode, domain, rng);
            map.levels[h][c.hap_pos] = level;
            map.levels[h][c.hap_pos + 1] = level;
        }
    }
    return map;
}

}  // namespace meltova::sim
