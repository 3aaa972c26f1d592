#pragma once

#include <cstdint>
#include <string>

namespace meltova::vcf {

// The Number of an INFO field as written after "Number=" in its header line.
//
//   flag "0", fixed(n) "n", per alternate allele "A", per allele "R", per genotype "G", unbounded "."
//
// The flag count is its own kind, not fixed(0). Thread safety: a value type.
class InfoFieldNumber {
  public:
    enum class Kind : std::uint8_t { Flag, Fixed, PerAltAllele, PerAllele, PerGenotype, Unbounded };

    static constexpr InfoFieldNumber flag() { return {Kind::Flag, 0}; }
    static constexpr InfoFieldNumber fixed(std::uint32_t count) { return {Kind::Fixed, count}; }
    static constexpr InfoFieldNumber per_alt_allele() { return {Kind::PerAltAllele, 0}; }
    static constexpr InfoFieldNumber per_allele() { return {Kind::PerAllele, 0}; }
    static constexpr InfoFieldNumber per_genotype() { return {Kind::PerGenotype, 0}; }
    static constexpr InfoFieldNumber unbounded() { return {Kind::Unbounded, 0}; }

    constexpr Kind kind() const noexcept { return kind_; }
    // The count of a fixed Number; 0 for the other kinds.
    constexpr std::uint32_t count() const noexcept { return count_; }
    std::string text() const;

    friend constexpr bool operator==(InfoFieldNumber, InfoFieldNumber) = default;

  private:
    constexpr InfoFieldNumber(Kind kind, std::uint32_t count) : kind_(kind), count_(count) {}

    Kind kind_;
    std::uint32_t count_;
};

// The Number of a FORMAT field: the six INFO kinds and the VCF 4.5 codes "LA", "LR", "LG", "P" and "M".
//
// Thread safety: a value type.
class FormatFieldNumber {
  public:
    enum class Kind : std::uint8_t {
        Flag,
        Fixed,
        PerAltAllele,
        PerAllele,
        PerGenotype,
        Unbounded,
        LocalPerAltAllele,
        LocalPerAllele,
        LocalPerGenotype,
        PerPloidy,
        PerBaseModification,
    };

    static constexpr FormatFieldNumber flag() { return {Kind::Flag, 0}; }
    static constexpr FormatFieldNumber fixed(std::uint32_t count) { return {Kind::Fixed, count}; }
    static constexpr FormatFieldNumber per_alt_allele() { return {Kind::PerAltAllele, 0}; }
    static constexpr FormatFieldNumber per_allele() { return {Kind::PerAllele, 0}; }
    static constexpr FormatFieldNumber per_genotype() { return {Kind::PerGenotype, 0}; }
    static constexpr FormatFieldNumber unbounded() { return {Kind::Unbounded, 0}; }
    static constexpr FormatFieldNumber local_per_alt_allele() { return {Kind::LocalPerAltAllele, 0}; }
    static constexpr FormatFieldNumber local_per_allele() { return {Kind::LocalPerAllele, 0}; }
    static constexpr FormatFieldNumber local_per_genotype() { return {Kind::LocalPerGenotype, 0}; }
    static constexpr FormatFieldNumber per_ploidy() { return {Kind::PerPloidy, 0}; }
    static constexpr FormatFieldNumber per_base_modification() { return {Kind::PerBaseModification, 0}; }

    constexpr Kind kind() const noexcept { return kind_; }
    constexpr std::uint32_t count() const noexcept { return count_; }
    std::string text() const;

    friend constexpr bool operator==(FormatFieldNumber, FormatFieldNumber) = default;

  private:
    constexpr FormatFieldNumber(Kind kind, std::uint32_t count) : kind_(kind), count_(count) {}

    Kind kind_;
    std::uint32_t count_;
};

}  // namespace meltova::vcf
