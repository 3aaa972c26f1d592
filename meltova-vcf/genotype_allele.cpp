/*
 * Names a genotype allele by its kind and adds the index in parentheses for a non-missing allele,
 * so phased index 1 gives "Phased(1)".
 */
#include "meltova-vcf/genotype_allele.hpp"

#include <fmt/format.h>

namespace meltova::vcf {

std::string debug_string(GenotypeAllele allele) {
    switch (allele.kind()) {
        case GenotypeAllele::Kind::Unphased:
            return fmt::format("Unphased({})", allele.index());
        case GenotypeAllele::Kind::Phased:
            return fmt::format("Phased({})", allele.index());
        case GenotypeAllele::Kind::UnphasedMissing:
            return "UnphasedMissing";
        case GenotypeAllele::Kind::PhasedMissing:
            return "PhasedMissing";
    }
    // Only a kind outside the enumeration reaches here.
    return "UnphasedMissing";
}

}  // namespace meltova::vcf
