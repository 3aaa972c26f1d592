#pragma once

#include <span>

#include "meltova-vcf/genotype_allele.hpp"
#include "metrics/genotype_tag.hpp"
#include "utils/result.hpp"

namespace meltova::vcf_record {

// The genotype of one sample as read from a GT field: exactly two called alleles, phased or not (the first allele's
// phase bit is ignored), each index below 256. 0/0 is HomRef, 0/n (either order) RefHet(n), n/n HomAlt(n), n/m
// AltHet(smaller, larger). Anything else fails with "Unsupported or invalid genotype format: " and the alleles.
Result<metrics::GenotypeTag> genotype_tag_from_alleles(std::span<const vcf::GenotypeAllele> alleles);

}  // namespace meltova::vcf_record
