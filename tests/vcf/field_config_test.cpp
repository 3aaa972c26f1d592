/*
 * Tests parsing of INFO and FORMAT field identifiers and the FieldConfig that decides which fields
 * get written. Parsing is exact and case-sensitive. Each id maps to a Field number, INFO fields
 * first and FORMAT fields after them, and a failed parse lists every accepted name. The
 * FieldConfig tests walk every Field number through enabled() to compare the default, all-fields
 * and extended configurations.
 */
#include "vcf/field_config.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace meltova::vcf_record {
namespace {

TEST(FieldIdParsing, AcceptsEveryIdentifierExactlyAsWritten) {
    // An INFO id's Field number equals its index in kNames, and text() returns the name unchanged.
    for (std::size_t number = 0; number < InfoFieldId::kNames.size(); ++number) {
        const auto id = InfoFieldId::from_str(InfoFieldId::kNames[number]);
        ASSERT_TRUE(id.ok()) << InfoFieldId::kNames[number];
        EXPECT_EQ(static_cast<std::size_t>(id->field()), number);
        EXPECT_EQ(id->text(), InfoFieldId::kNames[number]);
    }
    for (std::size_t index = 0; index < FormatFieldId::kNames.size(); ++index) {
        const auto id = FormatFieldId::from_str(FormatFieldId::kNames[index]);
        ASSERT_TRUE(id.ok()) << FormatFieldId::kNames[index];
        // FORMAT ids come after all INFO fields, so the FORMAT name at index i has Field number
        // kInfoFieldCount + i.
        EXPECT_EQ(static_cast<std::size_t>(id->field()), kInfoFieldCount + index);
    }
    // debug_string wraps the type name around the identifier's text.
    EXPECT_EQ(debug_string(*InfoFieldId::from_str("AS_SB")), "InfoFieldId(AS_SB)");
    EXPECT_EQ(debug_string(*FormatFieldId::from_str("M5mC")), "FormatFieldId(M5mC)");
}

TEST(FieldIdParsing, RejectsOtherTextsListingTheAvailableIdentifiers) {
    // Lower case, a name with a suffix, leading or trailing spaces, the empty string and a FORMAT
    // name are all rejected, each with the full list of INFO names.
    for (const char* text : {"ad", "AS_SB_OT", " AD", "AD ", "", "GT"}) {
        const auto id = InfoFieldId::from_str(text);
        ASSERT_FALSE(id.ok()) << text;
        EXPECT_EQ(id.error().message(), std::string("Unknown INFO field: '") + text +
                                            "'. Available: AD, BQ, DP, MQ, MQ0, NS, AS_SB, SC5, AF, ABQ, AMQ, "
                                            "AS_SS_BQ, AS_SS_MQ, PIR, ENT100, NAB, NOI, M5mC_Strands, CPG, CPGnovo");
    }
    // The FORMAT parser is case-sensitive too and does not accept INFO names such as AD.
    for (const char* text : {"gt", "M5MC", "AD"}) {
        const auto id = FormatFieldId::from_str(text);
        ASSERT_FALSE(id.ok()) << text;
        EXPECT_EQ(id.error().message(),
                  std::string("Unknown FORMAT field: '") + text + "'. Available: GT, GL, GC, DP, M5mC, ML");
    }
}

// Collects the enabled fields by Field number, so the result is in field order and holds each
// field at most once.
std::vector<Field> enabled_fields(const FieldConfig& config) {
    std::vector<Field> fields;
    for (std::size_t number = 0; number < kFieldCount; ++number) {
        if (config.enabled(static_cast<Field>(number))) fields.push_back(static_cast<Field>(number));
    }
    return fields;
}

TEST(FieldConfiguration, DefaultsToTheUsualInfoFieldsAndEveryFormatField) {
    // The default turns on seven INFO fields and all six FORMAT fields.
    const std::vector<Field> expected = {Field::AlleleReadDepth,
                                         Field::BaseQuality,
                                         Field::ReadDepth,
                                         Field::MappingQuality,
                                         Field::MethylationStrandInfo,
                                         Field::CpG,
                                         Field::DeNovoCpG,
                                         Field::Genotype,
                                         Field::GenotypeLikelihood,
                                         Field::GenotypeConfidence,
                                         Field::SampleReadDepth,
                                         Field::Methylation,
                                         Field::MachineLearning};
    EXPECT_EQ(enabled_fields(FieldConfig()), expected);
    // default_fields() must equal a default-constructed config.
    EXPECT_EQ(FieldConfig::default_fields(), FieldConfig());
    EXPECT_EQ(enabled_fields(FieldConfig::all_fields()).size(), kFieldCount);
}

TEST(FieldConfiguration, AddsListedFieldsWithoutRemovingAny) {
    const std::vector<InfoFieldId> info = {*InfoFieldId::from_str("AS_SB"), *InfoFieldId::from_str("SC5"),
                                           *InfoFieldId::from_str("SC5"), *InfoFieldId::from_str("AD")};
    const std::vector<FormatFieldId> format = {*FormatFieldId::from_str("GT")};
    // SC5 is listed twice, AD and GT are already on by default, so only AS_SB and SC5 are new. The
    // count therefore grows by exactly 2, and adding the same ids to all_fields changes nothing.
    const FieldConfig config = FieldConfig().with_field_ids(info, format);
    EXPECT_TRUE(config.enabled(Field::AlleleSpecificStrandBias));
    EXPECT_TRUE(config.enabled(Field::SequenceContext));
    // A field that is neither listed nor on by default stays off.
    EXPECT_FALSE(config.enabled(Field::MappingQuality0));
    EXPECT_EQ(enabled_fields(config).size(), enabled_fields(FieldConfig()).size() + 2);
    EXPECT_EQ(FieldConfig::all_fields().with_field_ids(info, format), FieldConfig::all_fields());
}

}  // namespace
}  // namespace meltova::vcf_record
