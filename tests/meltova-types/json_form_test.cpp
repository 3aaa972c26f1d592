/*
 * Checks the JSON form that mpk::json_form gives shared record types and test records: enum values
 * become names, whole doubles keep a decimal point, absent or non-finite values become null, and
 * embedded fields are flattened into their parent object. The JsonForm specialization for Call
 * supplies the form of that tagged value. The Flat record uses it for its methylated field, so the
 * second test depends on it.
 */
#include "meltova-types/json_form.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "codec_test_types.hpp"
#include "meltova-types/base.hpp"
#include "meltova-types/by_strand.hpp"
#include "meltova-types/sequence_context.hpp"
#include "meltova-types/strand.hpp"

// Writes a Call by its kind. The name comes from Codec's names table at the kind's index. Only the
// kinds that carry a payload wrap it in a one-key object, such as {"OriginalCpG":{"beta":0.75}}.
template <>
struct meltova::mpk::JsonForm<meltova::codec_test::Call> {
    static nlohmann::ordered_json to_json(const meltova::codec_test::Call& call) {
        using Kind = meltova::codec_test::Call::Kind;
        const std::string_view name = Codec<meltova::codec_test::Call>::names[static_cast<std::size_t>(call.kind)];
        if (call.kind == Kind::OriginalCpG) return {{name, json_form(call.original)}};
        if (call.kind == Kind::Both) return {{name, json_form(call.both)}};
        // Any other kind is just its name; the tests expect "Unknown" for a default-built Call.
        return std::string(name);
    }
};

namespace meltova::codec_test {
namespace {

using types::Base;

TEST(JsonForm, WritesSharedTypesAsTheRecordViewerPrintsThem) {
    // N has no letter of its own and prints as "Unknown", the same text as an unknown strand.
    EXPECT_EQ(mpk::json_form(Base::N).dump(), "\"Unknown\"");
    EXPECT_EQ(mpk::json_form(Base::A).dump(), "\"A\"");
    EXPECT_EQ(mpk::json_form(types::Strand::Unknown).dump(), "\"Unknown\"");
    EXPECT_EQ(mpk::json_form(types::Probability::new_panicky(0.25)).dump(), "0.25");
    // A whole-valued double keeps its ".0", so it still reads as a floating value.
    EXPECT_EQ(mpk::json_form(types::RootMeanSquare{2.0}).dump(), "2.0");
    // A ByStrand becomes an object with the keys base, ot and ob, in that order.
    EXPECT_EQ(mpk::json_form(types::ByStrand<std::uint32_t>{Base::G, 3, 0}).dump(), R"({"base":"G","ot":3,"ob":0})");
    EXPECT_EQ(mpk::json_form(types::ByStrand<types::RootMeanSquare>{Base::T, {1.5}, {0.0}}).dump(),
              R"({"base":"T","ot":1.5,"ob":0.0})");
    const types::SequenceContext context{std::nullopt, Base::A, Base::C, Base::N, std::nullopt};
    EXPECT_EQ(mpk::json_form(context).dump(),
              R"({"before_2":null,"before_1":"A","me":"C","after_1":"Unknown","after_2":null})");
}

TEST(JsonForm, FlattensEmbeddedFieldsAndWritesNonFiniteFloatsAsNull) {
    // The inner braces fill the embedded record, whose fields appear at the top level. The NaN
    // there comes out as null, and the empty Call as "Unknown".
    const Flat flat{5, "C", {std::nan(""), 3, {}}};
    EXPECT_EQ(mpk::json_form(flat).dump(),
              R"({"depth":5,"cpg":"C","region_entropy":null,"genotype":3,"methylated":"Unknown"})");
    const Flat with_beta{1, "G", {0.5, std::nullopt, {Call::Kind::OriginalCpG, {0.75}, {}}}};
    EXPECT_EQ(
        mpk::json_form(with_beta).dump(),
        R"({"depth":1,"cpg":"G","region_entropy":0.5,"genotype":null,"methylated":{"OriginalCpG":{"beta":0.75}}})");
}

}  // namespace
}  // namespace meltova::codec_test
