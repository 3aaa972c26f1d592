#pragma once

#include <cstdint>
#include <string>

namespace meltova::vcf {

// One allele of a called genotype (the FORMAT GT field): an allele index (0 is REF, 1 the first ALT) or a missing
// allele, each unphased or phased to the previous allele. htslib stores it as one integer:
//
//   Unphased(i) (i + 1) * 2     Phased(i) (i + 1) * 2 + 1     UnphasedMissing 0     PhasedMissing 1
//
// Thread safety: a value type.
class GenotypeAllele {
  public:
    enum class Kind : std::uint8_t { Unphased, Phased, UnphasedMissing, PhasedMissing };

    static constexpr GenotypeAllele unphased(std::int32_t index) noexcept { return {Kind::Unphased, index}; }
    static constexpr GenotypeAllele phased(std::int32_t index) noexcept { return {Kind::Phased, index}; }
    static constexpr GenotypeAllele unphased_missing() noexcept { return {Kind::UnphasedMissing, 0}; }
    static constexpr GenotypeAllele phased_missing() noexcept { return {Kind::PhasedMissing, 0}; }

    // From htslib's stored integer: 0 and 1 are missing (1 phased); any other v is index (v >> 1) - 1, phased
    // when v is odd. htslib's vector-end marker is no allele: the caller stops before it.
    static constexpr GenotypeAllele from_bcf(std::int32_t value) noexcept {
        if (value == 0) return unphased_missing();
        if (value == 1) return phased_missing();
        const std::int32_t index = (value >> 1) - 1;
        return (value & 1) != 0 ? phased(index) : unphased(index);
    }

    constexpr Kind kind() const noexcept { return kind_; }
    constexpr bool missing() const noexcept { return kind_ == Kind::UnphasedMissing || kind_ == Kind::PhasedMissing; }
    constexpr bool is_phased() const noexcept { return kind_ == Kind::Phased || kind_ == Kind::PhasedMissing; }
    // The allele index; 0 for a missing allele.
    constexpr std::int32_t index() const noexcept { return index_; }

    // htslib's integer; the index is widened so that no index overflows (the writer checks the range).
    constexpr std::int64_t to_bcf() const noexcept {
        switch (kind_) {
            case Kind::Unphased:
                return (static_cast<std::int64_t>(index_) + 1) * 2;
            case Kind::Phased:
                return (static_cast<std::int64_t>(index_) + 1) * 2 + 1;
            case Kind::UnphasedMissing:
                return 0;
            case Kind::PhasedMissing:
                return 1;
        }
        return 0;
    }

    friend constexpr bool operator==(GenotypeAllele, GenotypeAllele) noexcept = default;

  private:
    constexpr GenotypeAllele(Kind kind, std::int32_t index) noexcept : kind_(kind), index_(index) {}

    Kind kind_;
    std::int32_t index_;
};

// "Unphased(0)", "Phased(1)", "UnphasedMissing", "PhasedMissing".
std::string debug_string(GenotypeAllele allele);

}  // namespace meltova::vcf
