/*
 * Turns the two called alleles of a GT field into a genotype tag, and rejects any other shape with
 * a message that lists every allele given.
 */
#include "vcf/genotype_tag_from_vcf.hpp"

#include <string>

#include <fmt/format.h>

namespace meltova::vcf_record {

namespace {

Report unsupported(std::span<const vcf::GenotypeAllele> alleles) {
    std::string listed;
    for (const vcf::GenotypeAllele allele : alleles) {
        if (!listed.empty()) listed += ", ";
        listed += vcf::debug_string(allele);
    }
    return Report(fmt::format("Unsupported or invalid genotype format: [{}]", listed));
}

}  // namespace

Result<metrics::GenotypeTag> genotype_tag_from_alleles(std::span<const vcf::GenotypeAllele> alleles) {
    // A call such as [1] or [0, 1, 2] is refused.
    if (alleles.size() != 2) return unsupported(alleles);
    const vcf::GenotypeAllele first = alleles[0];
    const vcf::GenotypeAllele second = alleles[1];
    // htslib never marks the first allele phased, so only the second one carries the phasing: 0|1 reads like 0/1.
    if (first.missing() || second.missing()) return unsupported(alleles);
    // Each index must fit in an unsigned byte so the casts below lose nothing; an index of 256
    // fails.
    if (first.index() < 0 || first.index() > 255 || second.index() < 0 || second.index() > 255) {
        return unsupported(alleles);
    }
    const auto a = static_cast<std::uint8_t>(first.index());
    const auto b = static_cast<std::uint8_t>(second.index());
    if (a == 0 && b == 0) return metrics::GenotypeTag(metrics::GenotypeTag::HomRef{});
    // For 2/0 or 0/2 the nonzero index is kept, which gives RefHet(2) in both cases.
    if (a == 0 || b == 0) return metrics::GenotypeTag(metrics::GenotypeTag::RefHet{a == 0 ? b : a});
    if (a == b) return metrics::GenotypeTag(metrics::GenotypeTag::HomAlt{a});
    // Two different ALT indices, such as 3/1, are passed to alt_het in the order they were read.
    return metrics::GenotypeTag::alt_het(a, b);
}

}  // namespace meltova::vcf_record
