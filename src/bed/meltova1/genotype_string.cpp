/*
 * Turns a genotype tag, which holds allele numbers, into the two bases it names, and prints the
 * pair as "X/Y".
 */
#include "bed/meltova1/genotype_string.hpp"

#include <variant>

namespace meltova::bed {

GenotypeString GenotypeString::from_genotype_tag(const metrics::GenotypeTag& tag, types::Base reference,
                                                 std::span<const types::Base> alternatives) {
    const auto allele = [&](std::uint8_t number) {
        // Example: with alternatives [T, A], number 1 gives T and 2 gives A, while 0 or 3 fall
        // back to the reference.
        return number >= 1 && number <= alternatives.size() ? alternatives[number - 1] : reference;
    };
    return std::visit(
        [&](const auto& value) -> GenotypeString {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, metrics::GenotypeTag::HomRef>) {
                return {reference, reference};
            } else if constexpr (std::is_same_v<T, metrics::GenotypeTag::RefHet>) {
                return {reference, allele(value.allele)};
            } else if constexpr (std::is_same_v<T, metrics::GenotypeTag::AltHet>) {
                return {allele(value.first), allele(value.second)};
            } else {
                // The remaining case (HomAlt) uses the same alternative for both alleles.
                return {allele(value.allele), allele(value.allele)};
            }
        },
        tag.value());
}

// Each base is printed as one character with "/" between them, so C and T give "C/T".
std::string GenotypeString::to_string() const { return {types::to_char(first), '/', types::to_char(second)}; }

}  // namespace meltova::bed
