/*
 * Generates the synthetic reference: the shared repeat library, the contig lengths and each
 * contig's sequence with its annotated features. build_contig grows the sequence left to right. It
 * fills with the current background model up to the nearest scheduled event, inserts that event's
 * content and reschedules it past the new end. Events due at one position fire in a fixed order:
 * gap, isochore change, island, long repeat, short repeat, tandem repeat, homopolymer. Every draw
 * comes from the seed passed in, so a contig comes out the same in whatever order the contigs are
 * built.
 */
#include "reference_builder.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "background_model.hpp"

namespace meltova::sim {
namespace {

// Schedule value for a process that is switched off.
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

// The next event lies strictly after pos: after(10, 0.7) is 11 and after(10, 3.2) is 14.
std::int64_t after(std::int64_t pos, double distance) { return pos + 1 + static_cast<std::int64_t>(distance); }

// Gap starts and lengths, away from the contig ends.
std::vector<std::pair<std::int64_t, std::int64_t>> place_gaps(std::int64_t length, const GenomeParams& params,
                                                              Rng& rng) {
    std::vector<std::pair<std::int64_t, std::int64_t>> gaps;
    // The gap count is Poisson in gaps_per_mb times the length in megabases.
    const std::uint64_t count = rng.poisson(params.gaps_per_mb * static_cast<double>(length) / 1e6);
    for (std::uint64_t i = 0; i < count; ++i) {
        // Starts are uniform over the middle 90% of the contig.
        const auto start = static_cast<std::int64_t>(rng.uniform(0.05, 0.95) * static_cast<double>(length));
        // Lengths are 100 plus an exponential with mean gap_length, capped at a twentieth of the
        // contig.
        const auto gap_length = std::min<std::int64_t>(
            100 + static_cast<std::int64_t>(rng.exponential(static_cast<double>(params.gap_length))), length / 20);
        gaps.emplace_back(start, gap_length);
    }
    // Sorted by start so build_contig can take them in order.
    std::sort(gaps.begin(), gaps.end());
    return gaps;
}

std::string tandem_unit(Rng& rng) {
    // Unit length is 2 with probability 0.35, 3 with 0.20, 4 with 0.30, 5 with 0.10 and 6 with
    // 0.05.
    static constexpr std::array<double, 5> kCumulative = {0.35, 0.55, 0.85, 0.95, 1.0};  // unit length 2..6
    const double u = rng.uniform();
    std::size_t length = 2;
    while (length - 2 < kCumulative.size() - 1 && u >= kCumulative[length - 2]) ++length;
    std::string unit;
    // Units made of one repeated base are redrawn, so a tandem repeat is never a homopolymer.
    do {
        unit.clear();
        for (std::size_t i = 0; i < length; ++i) unit.push_back(kBases[rng.below(4)]);
    } while (std::all_of(unit.begin(), unit.end(), [&](char b) { return b == unit[0]; }));
    return unit;
}

}  // namespace

// All families come from one stream in a fixed order, short ones first, so each family depends on
// the seed and on every family drawn before it.
RepeatLibrary make_repeat_library(const GenomeParams& params, std::uint64_t seed) {
    Rng rng(seed);
    RepeatLibrary library;
    RepeatFamily::Options options;
    options.subfamilies = params.repeat_subfamilies;
    options.divergence_min = params.repeat_divergence_min;
    options.divergence_max = params.repeat_divergence_max;
    options.private_divergence = params.repeat_private_divergence;

    options.length = params.short_repeat_length;
    options.gc = 0.52;
    options.cpg_oe = 0.5;
    options.truncated_fraction = 0.2;
    for (std::int64_t i = 0; i < params.short_repeat_families; ++i) {
        library.short_families.push_back(RepeatFamily::generate(fmt::format("SINE{}", i + 1), options, rng));
    }
    // Options carries over from the short families; only length, GC, cpg_oe and truncation change,
    // and the divergence settings are shared.
    options.length = params.long_repeat_length;
    options.gc = 0.40;
    options.cpg_oe = 0.3;
    options.truncated_fraction = 0.6;
    for (std::int64_t i = 0; i < params.long_repeat_families; ++i) {
        library.long_families.push_back(RepeatFamily::generate(fmt::format("LINE{}", i + 1), options, rng));
    }
    return library;
}

std::vector<std::int64_t> contig_lengths(const GenomeParams& params) {
    const std::int64_t n = params.contigs;
    // Weights fall by one per contig from 2n down to n + 1; with 3 contigs they are 6, 5 and 4 out
    // of 15.
    const std::int64_t weight_sum = n * (3 * n + 1) / 2;  // sum of 2n - i for i in [0, n)
    std::vector<std::int64_t> lengths;
    std::int64_t assigned = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const auto length = static_cast<std::int64_t>(static_cast<double>(params.genome_size) *
                                                      static_cast<double>(2 * n - i) / static_cast<double>(weight_sum));
        // The last contig takes whatever remains, so rounding down the earlier lengths never
        // leaves the total short of genome_size.
        lengths.push_back(i + 1 == n ? params.genome_size - assigned : length);
        assigned += length;
    }
    return lengths;
}

Contig build_contig(std::string name, std::int64_t length, const GenomeParams& params, const RepeatLibrary& repeats,
                    std::uint64_t seed) {
    Rng rng(seed);
    Contig contig;
    contig.name = std::move(name);
    std::string& seq = contig.seq;
    // Reserved room for overshoot, since an insert can run past length before the final resize.
    seq.reserve(static_cast<std::size_t>(length + 2 * params.long_repeat_length + 1'000));

    const BackgroundModel island_model(params.island_gc, params.island_cpg_oe);
    const auto gaps = place_gaps(length, params, rng);
    std::size_t next_gap_index = 0;

    const auto spacing = [&](std::int64_t mean) { return rng.exponential(static_cast<double>(mean)); };
    const bool has_short = !repeats.short_families.empty();
    const bool has_long = !repeats.long_families.empty();
    std::int64_t next_isochore = 0;
    // The first island is uniform within one spacing of the start; later ones come 0.5 to 1.5
    // spacings after the previous island's end.
    std::int64_t next_island = after(0, rng.uniform(0.0, static_cast<double>(params.island_spacing)));
    std::int64_t next_short = has_short ? after(0, spacing(params.short_repeat_spacing)) : kNever;
    std::int64_t next_long = has_long ? after(0, spacing(params.long_repeat_spacing)) : kNever;
    std::int64_t next_homopolymer = after(0, spacing(params.homopolymer_spacing));
    std::int64_t next_str = after(0, spacing(params.str_spacing));
    BackgroundModel background(params.gc, params.cpg_oe);

    const auto add_feature = [&](std::int64_t start, FeatureKind kind, std::int32_t period, std::string label) {
        contig.features.push_back({start, static_cast<std::int64_t>(seq.size()), kind, period, std::move(label)});
    };

    while (static_cast<std::int64_t>(seq.size()) < length) {
        const auto pos = static_cast<std::int64_t>(seq.size());
        const std::int64_t next_gap = next_gap_index < gaps.size() ? gaps[next_gap_index].first : kNever;
        const std::int64_t next_event =
            std::min({next_gap, next_isochore, next_island, next_short, next_long, next_homopolymer, next_str});
        if (next_event > pos) {
            // Background fills up to the next event, never past length, and the loop checks again.
            background.append(seq, std::min(next_event, length) - pos, rng);
            continue;
        }
        // When several events are due, only the first branch in this order fires; the others are
        // still due on the next pass.
        if (next_gap <= pos) {
            seq.append(static_cast<std::size_t>(gaps[next_gap_index].second), 'N');
            add_feature(pos, FeatureKind::Gap, 0, "gap");
            // Skips every gap that started inside the stretch just written, so a gap overlapping
            // an earlier one merges into it.
            while (next_gap_index < gaps.size() &&
                   gaps[next_gap_index].first <= static_cast<std::int64_t>(seq.size())) {
                ++next_gap_index;
            }
        } else if (next_isochore <= pos) {
            // A new isochore replaces the background model; its GC is normal around the genome GC,
            // clamped to [0.25, 0.7].
            const double gc = std::clamp(rng.normal(params.gc, params.isochore_gc_sd), 0.25, 0.7);
            background = BackgroundModel(gc, params.cpg_oe);
            next_isochore = after(pos, spacing(params.isochore_length));
        } else if (next_island <= pos) {
            const auto mean = static_cast<double>(params.island_length);
            // Island length is normal with an sd of a quarter of the mean, clamped to [mean / 4, 3
            // * mean].
            const auto island_length =
                static_cast<std::int64_t>(std::clamp(rng.normal(mean, mean / 4.0), mean / 4.0, 3.0 * mean));
            island_model.append(seq, island_length, rng);
            add_feature(pos, FeatureKind::CpgIsland, 0, "island");
            next_island = after(static_cast<std::int64_t>(seq.size()),
                                rng.uniform(0.5, 1.5) * static_cast<double>(params.island_spacing));
        } else if (next_long <= pos) {
            std::string label;
            const auto& family = repeats.long_families[rng.below(repeats.long_families.size())];
            seq += family.make_copy(rng, label);
            add_feature(pos, FeatureKind::LongRepeat, 0, std::move(label));
            next_long = after(static_cast<std::int64_t>(seq.size()), spacing(params.long_repeat_spacing));
        } else if (next_short <= pos) {
            std::string label;
            const auto& family = repeats.short_families[rng.below(repeats.short_families.size())];
            seq += family.make_copy(rng, label);
            add_feature(pos, FeatureKind::ShortRepeat, 0, std::move(label));
            next_short = after(static_cast<std::int64_t>(seq.size()), spacing(params.short_repeat_spacing));
        } else if (next_str <= pos) {
            const std::string unit = tandem_unit(rng);
            const auto total = rng.between(12, 60);
            // About 12..60 bases, but at least three copies: a 5-base unit with a total of 12
            // gives 3 copies, 15 bases.
            const auto copies = std::max<std::int64_t>(3, total / static_cast<std::int64_t>(unit.size()));
            for (std::int64_t i = 0; i < copies; ++i) seq += unit;
            add_feature(pos, FeatureKind::TandemRepeat, static_cast<std::int32_t>(unit.size()), unit);
            next_str = after(static_cast<std::int64_t>(seq.size()), spacing(params.str_spacing));
        } else {
            // A or T 85% of the time; the run is 8 plus a geometric count capped at 32, so 8..40
            // bases.
            const char base = rng.chance(0.85) ? (rng.coin() ? 'A' : 'T') : (rng.coin() ? 'C' : 'G');
            const auto run = static_cast<std::int64_t>(8 + std::min<std::uint64_t>(rng.geometric(0.2), 32));
            seq.append(static_cast<std::size_t>(run), base);
            add_feature(pos, FeatureKind::Homopolymer, 1, std::string(1, base));
            next_homopolymer = after(static_cast<std::int64_t>(seq.size()), spacing(params.homopolymer_spacing));
        }
    }
    // Trims the last insert's overshoot; features starting at or after length are dropped and the
    // others are cut to end at length.
    seq.resize(static_cast<std::size_t>(length));
    std::erase_if(contig.features, [&](const Feature& f) { return f.start >= length; });
    for (auto& feature : contig.features) feature.end = std::min(feature.end, length);
    return contig;
}

}  // namespace meltova::sim
