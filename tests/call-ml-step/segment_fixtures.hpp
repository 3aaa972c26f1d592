/*
 * Builds machine-learning scoring state and synthetic pileup segments for the scoring-step tests.
 * `state_with` wraps a flat model, such as the three-forest one from `random_model`, in a
 * `MachineLearning` state with a matching feature extractor. `random_segment` and
 * `realistic_segment` share one method. Each draws a random reference string and walks a cursor
 * along it that starts two bases in, so every position has two bases of context on each side. At
 * each position it takes the CpG role and de novo flags from the neighbouring reference bases,
 * builds the record with `ml_test::position`, and places it with `at` at 1000 plus the cursor.
 * With a given standard library, the same seed gives the same segment.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "metrics/ml/features/simple_features.hpp"
#include "metrics/ml/features/standard_features.hpp"
#include "metrics/ml/predict.hpp"
#include "ml_fixtures.hpp"
#include "model_support.hpp"
#include "random_flat_forest.hpp"

// Models and segments for the scoring-step tests and benchmark.
namespace meltova::calc_ml_test {

using metrics::FormsDenovo;
using metrics::InCpG;
using ml_test::AlleleSpec;
using types::Base;

// The feature set is copied and tested before the model is moved into the state at the end. Any
// feature set other than Simple gets the standard extractor.
inline ml::MachineLearning state_with(ml::MeltovaFlatModel model, double threshold = 0.5) {
    ml::MachineLearning state;
    state.feature_set = model.feature_set;
    if (model.feature_set == ml::MlFeatureSet::Simple) {
        state.features = std::make_unique<ml::SimpleFeatures>();
    } else {
        state.features = std::make_unique<ml::StandardFeatures>();
    }
    state.threshold = threshold;
    // The state owns the model through a pointer to const, so the scorer cannot change it after
    // construction.
    state.model = std::make_unique<const ml::MeltovaFlatModel>(std::move(model));
    return state;
}

// Three random forests of the standard widths, whose means depend on the rows, with realistic Platt pairs.
inline ml::MeltovaFlatModel random_model(std::uint32_t trees = 60) {
    ml::MeltovaFlatModel model;
    model.cpg = grovekit::testing::random_flat_forest(trees, 55, 40, 12, 1);
    model.denovo = grovekit::testing::random_flat_forest(trees, 56, 40, 12, 2);
    model.others = grovekit::testing::random_flat_forest(trees, 54, 40, 12, 3);
    model.cpg_platt = {-12.06979, 9.636898};
    model.denovo_platt = {-10.32767, 7.727786};
    model.others_platt = {-11.66407, 9.197644};
    return model;
}

// A record at `pos` on `contig`, otherwise as `ml_test::position` makes it.
inline metrics::PileupMetrics at(metrics::PileupMetrics record, std::uint32_t pos, const char* contig = "chr1") {
    // The record arrives by value, so the caller's record keeps its old position and contig.
    record.pileup.pos = pos;
    record.pileup.region.region.contig = contig;
    return record;
}

// Every metric except the base and the de novo flag is fixed, so records built from this spec
// differ only in those two fields. The brace order follows the declaration order of `AlleleSpec`.
inline AlleleSpec allele_spec(Base base, FormsDenovo denovo = FormsDenovo::No) {
    AlleleSpec spec{base, 3, 20, 50, 3, 0, 21, 0, 49, 0, 90, 1, 0.75};
    spec.denovo = denovo;
    return spec;
}

inline const AlleleSpec kRef{Base::C, 6, 30, 60, 2, 4, 31, 29, 59, 58, 100, 0.5, 0.25};

// A segment of `count` positions on one contig over a random reference, mostly adjacent, with one to three
// alternative alleles of varied metrics each; CpG kinds and de novo flags follow the reference. Depth and mapping
// quality are drawn so that some positions do not qualify for scoring.
inline std::vector<metrics::PileupMetrics> random_segment(std::size_t count, std::uint64_t seed) {
    // All draws come from this one engine in a fixed order, so adding or reordering a draw changes
    // every later value for the same seed.
    std::mt19937_64 rng(seed);
    const char letters[4] = {'A', 'C', 'G', 'T'};
    // The cursor can advance by two at each step, so the reference is made about twice `count`
    // long, plus room for context at both ends.
    std::string reference(count * 2 + 4, 'A');
    for (char& c : reference) c = letters[std::uniform_int_distribution<int>(0, 3)(rng)];
    std::uniform_int_distribution<std::uint32_t> small(0, 20);
    std::uniform_real_distribution<double> quality(0.0, 60.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // An allele's depth is the sum of its two strand counts, each drawn from 0 to 20, so depth
    // runs from 0 to 40. Qualities are uniform over 0 to 60, so many fall far below realistic
    // values.
    auto spec = [&](Base base) {
        AlleleSpec s;
        s.base = base;
        s.ot = small(rng);
        s.ob = small(rng);
        s.depth = s.ot + s.ob;
        s.baseq = quality(rng);
        s.mapq = quality(rng);
        s.baseq_ot = quality(rng);
        s.baseq_ob = quality(rng);
        s.mapq_ot = quality(rng);
        s.mapq_ob = quality(rng);
        s.aligned = 50 + 100 * unit(rng);
        s.indels = unit(rng);
        s.position = unit(rng);
        return s;
    };

    std::vector<metrics::PileupMetrics> segment;
    // Starting at 2 keeps `reference[index - 2]` inside the string for the first position.
    std::size_t index = 2;
    for (std::size_t i = 0; i < count; ++i) {
        // Now and then a gap, so that some neighbours in the vector are not adjacent.
        index += unit(rng) < 0.1 ? 2 : 1;
        const Base ref = types::base_from_char(reference[index]);
        const char before = reference[index - 1];
        const char after = reference[index + 1];
        // A C followed by a G has the C role and a G preceded by a C has the G role. For example,
        // at the C of "ACGT" the role is C, and at its G the role is G.
        const InCpG cpg = ref == Base::C && after == 'G'    ? InCpG::C
                          : ref == Base::G && before == 'C' ? InCpG::G
                                                            : InCpG::No;
        // Five bases centred on the position, terminated with a NUL so it can be passed as a C
        // string.
        const char context[6] = {reference[index - 2], before, reference[index], after, reference[index + 2], '\0'};
        AlleleSpec ref_spec = spec(ref);
        std::vector<AlleleSpec> alts;
        for (const char letter : letters) {
            const Base base = types::base_from_char(letter);
            // The reference base is skipped. The first other letter is always kept, because `alts`
            // is still empty, and each later one survives with probability 0.4, so a position gets
            // one to three alternatives.
            if (base == ref || (!alts.empty() && unit(rng) < 0.6)) continue;
            AlleleSpec alt = spec(base);
            // An alternative C before a reference G, or an alternative G after a reference C,
            // would create a new CpG, so it is flagged as de novo.
            if (base == Base::C && after == 'G') alt.denovo = FormsDenovo::ThisBecomesC;
            if (base == Base::G && before == 'C') alt.denovo = FormsDenovo::ThisBecomesG;
            alts.push_back(alt);
        }
        // The position depth is the reference allele's depth plus 1 to 21, so it always exceeds
        // the reference allele's depth.
        const std::uint32_t depth = ref_spec.depth + 1 + small(rng);
        // About one position in ten gets a mapping quality below 5. The rest get 5.5 to 65.5,
        // which is how some positions come to fall outside scoring.
        const double mapq = unit(rng) < 0.1 ? 5.0 * unit(rng) : quality(rng) + 5.5;
        metrics::PileupMetrics record =
            ml_test::position(reference[index], context, depth, cpg, ref_spec, {}, mapq, 0, 1.0 + unit(rng));
        for (const AlleleSpec& alt : alts) record.alts.push_back(metrics::Alt(alt.base, ml_test::allele(alt)));
        // Positions are 1000 plus the cursor, so a skipped reference base shows up as a gap of two
        // between neighbouring records.
        segment.push_back(at(std::move(record), static_cast<std::uint32_t>(1000 + index)));
    }
    return segment;
}

// A segment shaped like 30x TAPS data: mapping quality near 60, base qualities near 35, both strands alike; most
// alternative alleles are one or two sequencing errors, some are heterozygous variants, and at reference CpGs the
// T (or A) allele is the methylated share of the reads. Adjacent positions on one contig.
inline std::vector<metrics::PileupMetrics> realistic_segment(std::size_t count, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const char letters[4] = {'A', 'C', 'G', 'T'};
    // The cursor runs from 2 to `count + 1`, so `index + 2` is at most `count + 3`, the last index
    // of this string.
    std::string reference(count + 4, 'A');
    for (char& c : reference) c = letters[std::uniform_int_distribution<int>(0, 3)(rng)];
    std::poisson_distribution<std::uint32_t> coverage(30.0);
    std::normal_distribution<double> baseq(35.0, 2.0);
    std::normal_distribution<double> mapq(59.0, 1.5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto random_allele = [&](Base base, std::uint32_t depth) {
        AlleleSpec s;
        s.base = base;
        // Reads are split between the two strands binomially with p = 0.5, and the two counts
        // always sum to `depth`.
        s.ot = std::binomial_distribution<std::uint32_t>(depth, 0.5)(rng);
        s.ob = depth - s.ot;
        s.depth = depth;
        s.baseq = baseq(rng);
        // Mapping qualities are normal around 59 and capped at 60, so both strands stay near the
        // cap.
        s.mapq = std::min(60.0, mapq(rng));
        s.baseq_ot = baseq(rng);
        s.baseq_ob = baseq(rng);
        s.mapq_ot = std::min(60.0, mapq(rng));
        s.mapq_ob = std::min(60.0, mapq(rng));
        s.aligned = 140.0 + 10.0 * unit(rng);
        s.indels = 0.02 * unit(rng);
        s.position = 0.3 + 0.4 * unit(rng);
        return s;
    };

    std::vector<metrics::PileupMetrics> segment;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t index = i + 2;
        const Base ref = types::base_from_char(reference[index]);
        const char before = reference[index - 1];
        const char after = reference[index + 1];
        const InCpG cpg = ref == Base::C && after == 'G'    ? InCpG::C
                          : ref == Base::G && before == 'C' ? InCpG::G
                                                            : InCpG::No;
        const char context[6] = {reference[index - 2], before, reference[index], after, reference[index + 2], '\0'};
        // A depth of at least 2 leaves room for one reference read and one alternative read after
        // the cap below.
        const std::uint32_t depth = std::max<std::uint32_t>(2, coverage(rng));
        std::uint32_t alt_depth = 0;
        Base alt_base = ref;
        // At a reference CpG the alternative is T for the C role and A for the G role, carried by
        // about 70% of the reads.
        if (cpg != InCpG::No) {
            alt_base = cpg == InCpG::C ? Base::T : Base::A;
            alt_depth = std::binomial_distribution<std::uint32_t>(depth, 0.7)(rng);
        } else if (unit(rng) < 0.01) {
            alt_depth = std::binomial_distribution<std::uint32_t>(depth, 0.5)(rng);
        } else {
            alt_depth = 1 + static_cast<std::uint32_t>(unit(rng) < 0.2);
        }
        // Outside CpGs no alternative base has been chosen yet, so letters are redrawn until one
        // differs from the reference.
        if (alt_base == ref) {
            do {
                alt_base = types::base_from_char(letters[std::uniform_int_distribution<int>(0, 3)(rng)]);
            } while (alt_base == ref);
        }
        // Capping at `depth - 1` keeps at least one reference read, and the `max` with 1 ensures
        // at least one alternative read. For example, depth 2 with a binomial draw of 0 gives
        // min(0, 1) = 0, which is raised to 1, leaving 1 reference read.
        alt_depth = std::min(alt_depth, depth - 1);
        AlleleSpec alt = random_allele(alt_base, std::max<std::uint32_t>(1, alt_depth));
        if (alt_base == Base::C && after == 'G') alt.denovo = FormsDenovo::ThisBecomesC;
        if (alt_base == Base::G && before == 'C') alt.denovo = FormsDenovo::ThisBecomesG;
        // The reference allele gets the reads that the alternative did not take, so the two allele
        // depths sum to the position depth.
        metrics::PileupMetrics record =
            ml_test::position(reference[index], context, depth, cpg, random_allele(ref, depth - alt.depth), {alt},
                              std::min(60.0, mapq(rng)), 0, 1.5 + 0.5 * unit(rng));
        // The cursor advances by exactly one per record, so these positions are consecutive.
        segment.push_back(at(std::move(record), static_cast<std::uint32_t>(1000 + index)));
    }
    return segment;
}

}  // namespace meltova::calc_ml_test
