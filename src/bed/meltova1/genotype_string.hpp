#pragma once

#include <span>
#include <string>

#include "meltova-types/base.hpp"
#include "metrics/genotype_tag.hpp"

namespace meltova::bed {

// The two alleles of a genotype as bases, written "C/T" in the calls BED.
//
// Thread safety: a value type.
struct GenotypeString {
    types::Base first = types::Base::N;
    types::Base second = types::Base::N;

    // Allele numbers count the alternative bases from 1; a number outside the list stands for the reference:
    // HomRef ref/ref, RefHet(a) ref/alt a, AltHet(a, b) alt a/alt b, HomAlt(a) alt a/alt a.
    static GenotypeString from_genotype_tag(const metrics::GenotypeTag& tag, types::Base reference,
                                            std::span<const types::Base> alternatives);

    // "C/T".
    std::string to_string() const;

    friend bool operator==(GenotypeString, GenotypeString) = default;
};

}  // namespace meltova::bed
