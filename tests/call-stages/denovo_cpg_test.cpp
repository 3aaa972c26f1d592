/*
 * Tests the de novo CpG stage: the allele filters, the marking of a reference base as the partner
 * of a neighbour's de novo allele, and the propagation of that neighbour's pass status. Filter
 * cases build a single-allele position on a T reference and list the filter ids that `add_filters`
 * produces. Adjacency and pass cases place a current record at 101 between optional neighbours,
 * passed as pointers through `slot`. Each case checks the one field the function sets.
 */
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call/denovo_cpg/denovo_filters.hpp"
#include "call/denovo_cpg/denovo_neighbors.hpp"
#include "stage_records.hpp"

namespace meltova::denovo_cpg {
namespace {

using namespace call_stages_testing;

using Ids = std::vector<std::string>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct FilterCase {
    const char* what;
    AlleleSpec allele;
    Ids expected;
};

// The filter step must never set the partner flag; only `propagate_denovo_pass_flags` sets it, so
// every call also checks that it stays false.
Ids filter(const DenovoParams& params, const AlleleSpec& spec) {
    const PileupMetrics record = position({.reference = Base::T, .alts = {{.allele = spec}}});
    const metrics::Filters filters = add_filters(params, {record, record.alts[0].metrics});
    EXPECT_FALSE(filters.other_pos_in_denovo_passes);
    return ids(filters);
}

// An allele without a de novo flag gets no ids, whatever its values. Each comparison is strict, so
// a value equal to its minimum passes. NaN qualities add no ids. When all four tests fail, the ids
// come in the order depth, base quality, mapping quality, frequency.
TEST(DenovoFilters, TestOnlyDeNovoAllelesAgainstStrictMinima) {
    constexpr FormsDenovo kC = FormsDenovo::ThisBecomesC;
    const AlleleSpec minima{.base = Base::C, .depth = 2, .baseq = 15, .mapq = 50, .frequency = 0.2, .denovo = kC};
    // Copies the all-minimum spec and applies one change, so each case differs from a passing
    // allele in a single field.
    const auto with = [&](auto change) {
        AlleleSpec spec = minima;
        change(spec);
        return spec;
    };
    const std::vector<FilterCase> cases = {
        {"every value at its minimum", minima, {}},
        {"no de novo CpG", {.base = Base::C, .depth = 1, .baseq = 1, .mapq = 1, .frequency = 0.01}, {}},
        {"depth below", with([](AlleleSpec& s) { s.depth = 1; }), {"dnCpG_lowDp"}},
        {"base quality below", with([](AlleleSpec& s) { s.baseq = 14.99; }), {"dnCpG_bq"}},
        {"mapping quality below", with([](AlleleSpec& s) { s.mapq = 49.99; }), {"dnCpG_mapq"}},
        {"frequency below", with([](AlleleSpec& s) { s.frequency = 0.19; }), {"dnCpG_vaf"}},
        {"qualities not numbers", with([](AlleleSpec& s) { s.baseq = s.mapq = kNaN; }), {}},
        {"a G after a reference C, everything below",
         {.base = Base::G, .depth = 0, .baseq = 1, .mapq = 1, .frequency = 0.0, .denovo = FormsDenovo::ThisBecomesG},
         {"dnCpG_lowDp", "dnCpG_bq", "dnCpG_mapq", "dnCpG_vaf"}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(filter(DenovoParams{}, c.allele), c.expected);
    }
}

// The filter applies a minimum above one as given, so even a frequency of 1.0 fails. Only reading
// the command-line options refuses such a value.
TEST(DenovoFilters, AcceptAMinimumFrequencyAboveOne) {
    DenovoParams params;
    params.cpg_novo_min_vaf = 1.5;
    EXPECT_EQ(filter(params, {.base = Base::C, .frequency = 1.0, .denovo = FormsDenovo::ThisBecomesC}),
              (Ids{"dnCpG_vaf"}));
}

// A neighbour with one alternative allele, optionally failing its filters.
std::optional<PileupMetrics> neighbor(Base reference, Base alt, FormsDenovo denovo, bool fails = false,
                                      std::optional<double> score = std::nullopt) {
    // The score is optional. A failing neighbour carries the "dnCpG_lowDp" id, which makes it fail
    // without scoring.
    AltSpec spec{.allele = {.base = alt, .denovo = denovo}, .ml = score};
    if (fails) spec.filters = {"dnCpG_lowDp"};
    return position({.reference = reference, .alts = {spec}});
}

// Absent neighbours become null pointers, the form that both neighbour functions take.
const PileupMetrics* slot(const std::optional<PileupMetrics>& record) { return record ? &*record : nullptr; }

struct AdjacencyCase {
    const char* what;
    std::optional<PileupMetrics> previous;
    Base reference;
    std::optional<PileupMetrics> next;
    DenovoAdjecent expected;
};

// A G directly after a neighbour whose allele forms a new C, or a C directly before one that forms
// a new G, is marked as the partner. The neighbour's filters do not matter, and the previous
// neighbour wins when both sides match.
TEST(DenovoAdjacency, MarksTheReferenceBaseThatCompletesANeighboursDeNovoCpG) {
    constexpr FormsDenovo kC = FormsDenovo::ThisBecomesC;
    constexpr FormsDenovo kG = FormsDenovo::ThisBecomesG;
    const std::vector<AdjacencyCase> cases = {
        {"G after a new C, even a failing one", neighbor(Base::T, Base::C, kC, true), Base::G, std::nullopt,
         DenovoAdjecent::ThisIsTheMatchingG},
        {"C before a new G", std::nullopt, Base::C, neighbor(Base::A, Base::G, kG), DenovoAdjecent::ThisIsTheMatchingC},
        {"both sides: the previous one wins", neighbor(Base::T, Base::C, kC), Base::G, neighbor(Base::A, Base::G, kG),
         DenovoAdjecent::ThisIsTheMatchingG},
        {"C after a new C", neighbor(Base::T, Base::C, kC), Base::C, std::nullopt, DenovoAdjecent::No},
        {"G before a new G", std::nullopt, Base::G, neighbor(Base::A, Base::G, kG), DenovoAdjecent::No},
        {"new C on the wrong side", std::nullopt, Base::C, neighbor(Base::T, Base::C, kC), DenovoAdjecent::No},
        {"neighbour allele forms no CpG", neighbor(Base::T, Base::C, FormsDenovo::No), Base::G, std::nullopt,
         DenovoAdjecent::No},
        {"no adjacent neighbours", std::nullopt, Base::G, std::nullopt, DenovoAdjecent::No},
    };
    for (const AdjacencyCase& c : cases) {
        SCOPED_TRACE(c.what);
        PileupMetrics current = position({.reference = c.reference, .pos = 101});
        // The call reports success even without neighbours; the result lies only in `denovo_adj`.
        ASSERT_TRUE(set_denovo_adj(slot(c.previous), current, slot(c.next)).ok());
        EXPECT_EQ(current.pos_metrics.extended.denovo_adj, c.expected)
            << metrics::debug_string(current.pos_metrics.extended.denovo_adj);
    }
}

struct PassCase {
    const char* what;
    std::optional<PileupMetrics> previous;
    DenovoAdjecent adjacent;
    std::optional<PileupMetrics> next;
    bool use_ml;
    bool expected;
};

// A matching G looks only at the previous neighbour and a matching C only at the next. The
// neighbour's de novo allele passes with an empty FILTER list or, with scoring on, with a score at
// or above 0.5 despite its filter ids.
TEST(DenovoPartnerFlag, IsSetWhenThePartnersDeNovoAlleleOnTheMatchingSidePasses) {
    constexpr FormsDenovo kC = FormsDenovo::ThisBecomesC;
    constexpr FormsDenovo kG = FormsDenovo::ThisBecomesG;
    constexpr DenovoAdjecent kMatchingG = DenovoAdjecent::ThisIsTheMatchingG;
    constexpr DenovoAdjecent kMatchingC = DenovoAdjecent::ThisIsTheMatchingC;
    const std::vector<PassCase> cases = {
        {"passing new C before a matching G", neighbor(Base::T, Base::C, kC), kMatchingG, std::nullopt, true, true},
        {"failing new C", neighbor(Base::T, Base::C, kC, true), kMatchingG, std::nullopt, true, false},
        {"failing new C with a passing score", neighbor(Base::T, Base::C, kC, true, 0.8), kMatchingG, std::nullopt,
         true, true},
        {"the same under --no-ml", neighbor(Base::T, Base::C, kC, true, 0.8), kMatchingG, std::nullopt, false, false},
        {"passing new G after a matching C", std::nullopt, kMatchingC, neighbor(Base::A, Base::G, kG), true, true},
        {"a matching C ignores its previous neighbour", neighbor(Base::T, Base::C, kC), kMatchingC, std::nullopt, true,
         false},
        {"a matching G ignores its next neighbour", std::nullopt, kMatchingG, neighbor(Base::A, Base::G, kG), true,
         false},
        {"no partner role", neighbor(Base::T, Base::C, kC), DenovoAdjecent::No, neighbor(Base::A, Base::G, kG), true,
         false},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.what);
        PileupMetrics current = position({.denovo_adj = c.adjacent, .pos = 101});
        ASSERT_TRUE(propagate_denovo_pass_flags(slot(c.previous), current, slot(c.next), c.use_ml, 0.5).ok());
        EXPECT_EQ(current.pos_filters.other_pos_in_denovo_passes, c.expected);
    }
}

// The neighbour's allele fails its filters and scores 0.1, yet its own pass flag still makes the
// current position's partner flag true.
TEST(DenovoPartnerFlag, HonoursTheAllelesOwnPassFlag) {
    std::optional<PileupMetrics> previous = neighbor(Base::T, Base::C, FormsDenovo::ThisBecomesC, true, 0.1);
    previous->alts[0].filters.filters.other_pos_in_denovo_passes = true;
    PileupMetrics current = position({.reference = Base::G, .denovo_adj = DenovoAdjecent::ThisIsTheMatchingG});
    // There is no next neighbour, since a matching G reads only the previous one.
    ASSERT_TRUE(propagate_denovo_pass_flags(&*previous, current, nullptr, true, 0.5).ok());
    EXPECT_TRUE(current.pos_filters.other_pos_in_denovo_passes);
}

}  // namespace
}  // namespace meltova::denovo_cpg
