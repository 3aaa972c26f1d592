#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "meltova-types/region_text.hpp"
#include "utils/result.hpp"
#include "verify/variant_key.hpp"

namespace meltova::verify {

// The passing single-base variants of a VCF or BCF with their categories, from the whole file or from `regions`.
// Errors: those of `read_vcf_records`.
Result<VariantMap> load_variants(const std::string& path, std::span<const types::RegionText> regions,
                                 std::size_t threads);

// The methylation levels of a VCF or BCF in file order (region by region), with their position flags.
Result<BetaList> load_betas(const std::string& path, std::span<const types::RegionText> regions, std::size_t threads);

}  // namespace meltova::verify
