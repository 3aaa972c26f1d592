#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace meltova::vcf_record {

// The fields of a record, by field number: INFO 0 to 19, FORMAT 20 to 25. A paired field (AS_SB, AS_SS_BQ,
// AS_SS_MQ) is one number written under an OT and an OB identifier.
enum class Field : std::uint8_t {
    AlleleReadDepth,               // AD
    BaseQuality,                   // BQ
    ReadDepth,                     // DP
    MappingQuality,                // MQ
    MappingQuality0,               // MQ0
    SamplesWithData,               // NS
    AlleleSpecificStrandBias,      // AS_SB_OT, AS_SB_OB
    SequenceContext,               // SC5
    AlleleFrequency,               // AF
    AlleleBaseQuality,             // ABQ
    AlleleMapQuality,              // AMQ
    StrandSpecificBaseQuality,     // AS_SS_BQ_OT, AS_SS_BQ_OB
    StrandSpecificMappingQuality,  // AS_SS_MQ_OT, AS_SS_MQ_OB
    PositionInRead,                // PIR
    Entropy,                       // ENT100
    NumAlignedBases,               // NAB
    NumIndels,                     // NOI
    MethylationStrandInfo,         // M5mC_Strands
    CpG,                           // CPG
    DeNovoCpG,                     // CPGnovo
    Genotype,                      // FORMAT GT
    GenotypeLikelihood,            // FORMAT GL
    GenotypeConfidence,            // FORMAT GC
    SampleReadDepth,               // FORMAT DP
    Methylation,                   // FORMAT M5mC
    MachineLearning,               // FORMAT ML
};

inline constexpr std::size_t kFieldCount = 26;
inline constexpr std::size_t kInfoFieldCount = 20;

// An INFO field number as the user names it ("AD", ..., "AS_SB" for both strand keys). Parsed exactly: case
// matters and no blank is trimmed.
//
// Thread safety: a value type.
class InfoFieldId {
  public:
    static constexpr std::array<std::string_view, kInfoFieldCount> kNames = {
        "AD",  "BQ",       "DP",       "MQ",  "MQ0",    "NS",  "AS_SB", "SC5",          "AF",  "ABQ",
        "AMQ", "AS_SS_BQ", "AS_SS_MQ", "PIR", "ENT100", "NAB", "NOI",   "M5mC_Strands", "CPG", "CPGnovo"};

    // "Unknown INFO field: '{text}'. Available: AD, BQ, ..." for any other text.
    static Result<InfoFieldId> from_str(std::string_view text);

    constexpr Field field() const noexcept { return field_; }
    std::string_view text() const noexcept { return kNames[static_cast<std::size_t>(field_)]; }

    friend constexpr bool operator==(InfoFieldId, InfoFieldId) noexcept = default;

  private:
    constexpr explicit InfoFieldId(Field field) noexcept : field_(field) {}
    Field field_;
};

// A FORMAT field number as the user names it: "GT", "GL", "GC", "DP", "M5mC", "ML".
//
// Thread safety: a value type.
class FormatFieldId {
  public:
    static constexpr std::array<std::string_view, kFieldCount - kInfoFieldCount> kNames = {"GT", "GL",   "GC",
                                                                                           "DP", "M5mC", "ML"};

    // "Unknown FORMAT field: '{text}'. Available: GT, GL, GC, DP, M5mC, ML" for any other text.
    static Result<FormatFieldId> from_str(std::string_view text);

    constexpr Field field() const noexcept { return field_; }
    std::string_view text() const noexcept { return kNames[static_cast<std::size_t>(field_) - kInfoFieldCount]; }

    friend constexpr bool operator==(FormatFieldId, FormatFieldId) noexcept = default;

  private:
    constexpr explicit FormatFieldId(Field field) noexcept : field_(field) {}
    Field field_;
};

// "InfoFieldId(AS_SB)", "FormatFieldId(GT)".
std::string debug_string(InfoFieldId id);
std::string debug_string(FormatFieldId id);

// Which fields records carry: one switch per field number. Constructed as the default configuration.
//
// Thread safety: a value type.
class FieldConfig {
  public:
    // INFO AD, BQ, DP, MQ, M5mC_Strands, CPG, CPGnovo and all six FORMAT fields.
    constexpr FieldConfig() noexcept {
        for (const Field field : {Field::AlleleReadDepth, Field::BaseQuality, Field::ReadDepth, Field::MappingQuality,
                                  Field::MethylationStrandInfo, Field::CpG, Field::DeNovoCpG}) {
            enable(field);
        }
        for (std::size_t number = kInfoFieldCount; number < kFieldCount; ++number) enabled_[number] = true;
    }

    static constexpr FieldConfig default_fields() noexcept { return FieldConfig(); }
    static constexpr FieldConfig all_fields() noexcept {
        FieldConfig config;
        config.enabled_.fill(true);
        return config;
    }

    constexpr bool enabled(Field field) const noexcept { return enabled_[static_cast<std::size_t>(field)]; }
    constexpr FieldConfig& enable(Field field) noexcept {
        enabled_[static_cast<std::size_t>(field)] = true;
        return *this;
    }

    // This configuration with the listed fields switched on (none is switched off).
    FieldConfig with_field_ids(std::span<const InfoFieldId> info, std::span<const FormatFieldId> format) const;

    friend constexpr bool operator==(const FieldConfig&, const FieldConfig&) noexcept = default;

  private:
    std::array<bool, kFieldCount> enabled_{};
};

}  // namespace meltova::vcf_record
