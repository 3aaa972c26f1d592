/*
 * Table-driven tests for allele calling and for the position tags derived from those calls. Each
 * call case builds a record with `position` from the shared stage fixtures and runs
 * `set_alt_calls` with its scoring switch and a threshold of 0.5. It then compares the call of
 * each alternative, in order, with the expected list. The tag cases give alternatives ready-made
 * calls through `called`, set the partner-pass flag, and check all six tag booleans that
 * `add_position_tags` writes.
 */
#include "call/alt_calls/alt_calls.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call/alt_calls/position_tags.hpp"
#include "stage_records.hpp"

namespace meltova::alt_calls {
namespace {

using namespace call_stages_testing;

const AltCall kReal = AltCall::RealVariant{};
const AltCall kError = AltCall::ReadError{};
// Methylation evidence names the base it supports, which may be the reference or another allele at
// the position.
AltCall evidence(Base for_base) { return AltCall::MethylationEvidenceOnly{for_base}; }

// A NaN score must count as failing, which the threshold case checks.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct CallCase {
    const char* what;
    PositionSpec position;
    bool use_ml;
    // One expected call per alternative, in the order the alternatives appear in the spec.
    std::vector<AltCall> expected;
};

// Passing and failing alleles as the scoring step leaves them, with the threshold 0.5.
AltSpec scored(Base base, double score, FormsDenovo denovo = FormsDenovo::No) {
    return {.allele = {.base = base, .denovo = denovo}, .ml = score};
}
// A failing allele carries the "lowDp" filter id and no score, so it fails both with and without
// scoring.
AltSpec filtered(Base base, FormsDenovo denovo = FormsDenovo::No) {
    return {.allele = {.base = base, .denovo = denovo}, .filters = {"lowDp"}};
}
// An allele with neither a score nor filter ids, for the case where the empty FILTER list alone
// decides the outcome.
AltSpec clean(Base base) { return {.allele = {.base = base}}; }

TEST(AltCalls, FollowThePassTestAndTheMethylationRelevanceOfThePosition) {
    // These cases expect the following rules. With scoring on, a present score passes at or above
    // the threshold, and the other filter ids are then ignored; without a score, or with
    // `--no-ml`, an empty FILTER list passes. A failing T or A becomes evidence only at a
    // methylation-relevant position, and only when the base it supports, C or G, is the reference
    // or another allele there; otherwise it is a read error. The allele's own partner flag passes
    // it regardless of score.
    const std::vector<CallCase> cases = {
        {"CpG C with a low-scored T is evidence for the reference C",
         {.reference = Base::C, .cpg = InCpG::C, .alts = {scored(Base::T, 0.2)}},
         true,
         {evidence(Base::C)}},
        {"CpG G with a failing A is evidence for the reference G",
         {.reference = Base::G, .cpg = InCpG::G, .alts = {filtered(Base::A)}},
         true,
         {evidence(Base::G)}},
        {"a failing A without a G at the position is a read error",
         {.reference = Base::C, .cpg = InCpG::C, .alts = {filtered(Base::A)}},
         true,
         {kError}},
        {"a failing A is evidence for a G seen as another allele",
         {.reference = Base::C, .cpg = InCpG::C, .alts = {filtered(Base::A), scored(Base::G, 0.9)}},
         true,
         {evidence(Base::G), kReal}},
        {"a failing C or G is always a read error",
         {.reference = Base::A, .cpg = InCpG::C, .alts = {filtered(Base::C), filtered(Base::G)}},
         true,
         {kError, kError}},
        {"a failing T away from any CpG role is a read error",
         {.reference = Base::C, .cpg = InCpG::No, .alts = {scored(Base::T, 0.2)}},
         true,
         {kError}},
        {"a de novo partner position is methylation-relevant",
         {.reference = Base::G, .denovo_adj = DenovoAdjecent::ThisIsTheMatchingG, .alts = {filtered(Base::A)}},
         true,
         {evidence(Base::G)}},
        {"a de novo allele makes the position methylation-relevant",
         {.reference = Base::A, .alts = {filtered(Base::C, FormsDenovo::ThisBecomesC), filtered(Base::T)}},
         true,
         {kError, evidence(Base::C)}},
        {"scoring in use, no score: an empty FILTER list passes",
         {.reference = Base::A, .alts = {clean(Base::G), filtered(Base::T)}},
         true,
         {kReal, kError}},
        {"--no-ml: the empty FILTER list decides, whatever the score",
         {.reference = Base::A,
          .alts = {scored(Base::G, 0.1), {.allele = {.base = Base::T}, .ml = 0.9, .filters = {"lowDp"}}}},
         false,
         {kReal, kError}},
        {"a score equal to the threshold passes, NaN fails",
         {.reference = Base::A, .alts = {scored(Base::G, 0.5), scored(Base::T, kNaN)}},
         true,
         {kReal, kError}},
        {"with a score the other FILTER ids do not count",
         {.reference = Base::A, .alts = {{.allele = {.base = Base::G}, .ml = 0.7, .filters = {"lowDp", "m_vaf"}}}},
         true,
         {kReal}},
        {"the allele's own partner flag passes it",
         {.reference = Base::A,
          .alts = {{.allele = {.base = Base::G}, .ml = 0.1, .filters = {"lowDp"}, .own_pass_flag = true}}},
         true,
         {kReal}},
    };
    for (const CallCase& c : cases) {
        // Labels any failure inside this iteration with the case description.
        SCOPED_TRACE(c.what);
        PileupMetrics record = position(c.position);
        ASSERT_TRUE(set_alt_calls(record, c.use_ml, 0.5).ok());
        // Alternatives are neither added nor removed; only their calls change.
        ASSERT_EQ(record.alts.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(record.alts[i].call, c.expected[i]) << i << ": " << metrics::debug_string(record.alts[i].call)
                                                          << " instead of " << metrics::debug_string(c.expected[i]);
        }
    }
}

TEST(AltCalls, LeaveAPositionWithoutAllelesUnchanged) {
    PileupMetrics record = position({.reference = Base::C, .cpg = InCpG::C});
    // A full copy, so equality also shows that no field besides the calls was touched.
    const PileupMetrics before = record;
    ASSERT_TRUE(set_alt_calls(record, true, 0.5).ok());
    EXPECT_EQ(record, before);
}

// Sets a call directly, so the tag test does not depend on `set_alt_calls`.
metrics::Alt called(Base base, AltCall call, FormsDenovo denovo = FormsDenovo::No) {
    metrics::Alt out = alt({.allele = {.base = base, .denovo = denovo}});
    out.call = call;
    return out;
}

struct TagCase {
    const char* what;
    PositionSpec position;
    std::vector<metrics::Alt> alts;
    // Copied into the partner-pass field of the position filters before the tags are computed.
    bool partner_passes;
    metrics::RecordTags expected;
};

TEST(PositionTags, AreSetFromDepthCpGRoleAndAlleleCalls) {
    const std::vector<TagCase> cases = {
        {"uncovered reference CpG", {.cpg = InCpG::C, .depth = 0}, {}, false, {true, false, true, false, false, false}},
        {"a real variant",
         {.reference = Base::A},
         {called(Base::G, kReal)},
         false,
         {true, true, false, false, false, true}},
        {"a de novo CpG and a plain variant",
         {.reference = Base::A},
         {called(Base::C, kReal, FormsDenovo::ThisBecomesC), called(Base::T, kReal)},
         false,
         {true, true, false, true, false, true}},
        {"a failing de novo allele",
         {.reference = Base::A},
         {called(Base::C, kError, FormsDenovo::ThisBecomesC)},
         false,
         {true, true, false, false, false, false}},
        {"methylation evidence is no variant",
         {.cpg = InCpG::C},
         {called(Base::T, evidence(Base::C))},
         false,
         {true, true, true, false, false, false}},
        {"a partner whose de novo allele passed",
         {.reference = Base::G, .denovo_adj = DenovoAdjecent::ThisIsTheMatchingG},
         {},
         true,
         {true, true, false, false, true, false}},
        {"a partner whose de novo allele failed",
         {.reference = Base::G, .denovo_adj = DenovoAdjecent::ThisIsTheMatchingG},
         {},
         false,
         {true, true, false, false, false, false}},
        {"a passing flag without a partner role",
         {.reference = Base::G},
         {},
         true,
         {true, true, false, false, false, false}},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.what);
        PileupMetrics record = position(c.position);
        for (const metrics::Alt& one : c.alts) record.alts.push_back(one);
        record.pos_filters.other_pos_in_denovo_passes = c.partner_passes;
        // The first tag starts false and the rest start true. In every case one of these starts
        // differs from the expected value, so a field that `add_position_tags` leaves unset shows
        // up as a mismatch.
        record.tags = {false, true, true, true, true, true};
        add_position_tags(record);
        EXPECT_EQ(record.tags, c.expected) << metrics::debug_string(record.tags);
    }
}

}  // namespace
}  // namespace meltova::alt_calls
