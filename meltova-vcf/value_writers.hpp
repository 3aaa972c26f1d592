#pragma once

#include <cstddef>
#include <span>

#include "meltova-types/rms.hpp"
#include "meltova-vcf/bcf_line.hpp"
#include "meltova-vcf/genotype_allele.hpp"
#include "meltova-vcf/phred.hpp"
#include "utils/result.hpp"

// The typed value writers: each converts a list of values in one pass, on the stack, and sets it under one
// identifier of the line. An empty list removes the field (absent, never htslib's missing value). A failure
// names the identifier in its cause. `id` is a NUL-terminated identifier that the header defines.
namespace meltova::vcf {

// The values of a contiguous list (small vectors are not contiguous ranges to std::span).
template <class List>
std::span<const typename List::value_type> values_of(const List& list) noexcept {
    return {list.data(), list.size()};
}

// INFO values.

// Each double as the nearest 32-bit float (NaN stays NaN). "Failed to set field".
Status write_info_values(BcfLine& record, const char* id, std::span<const double> values);
// Sets the flag when the first value is true; an empty list or a false first value writes nothing.
// "Failed to set flag".
Status write_info_values(BcfLine& record, const char* id, std::span<const bool> values);
// As 32-bit integers; a value above 2^31 - 1 stops the writer before anything is written
// ("Failed to convert usize to i32 for info field"). "Failed to set field".
Status write_info_values(BcfLine& record, const char* id, std::span<const std::size_t> values);
// Each root mean square as the nearest 32-bit float. "Failed to set field (RMS values)".
Status write_info_values(BcfLine& record, const char* id, std::span<const types::RootMeanSquare> values);

// FORMAT values of the one sample.

// As the INFO doubles. "Failed to set field".
Status write_format_values(BcfLine& record, const char* id, std::span<const double> values);
// As the INFO sizes ("Failed to convert usize to i32"). "Failed to set field".
Status write_format_values(BcfLine& record, const char* id, std::span<const std::size_t> values);
// Each quality as the integer of `phred_to_int`, also where the header declares Type Float.
// "Failed to set field (Phred values)".
Status write_format_values(BcfLine& record, const char* id, std::span<const Phred> values);
// The GT field in htslib's allele encoding. "Failed to set genotype".
Status write_genotype(BcfLine& record, std::span<const GenotypeAllele> alleles);

}  // namespace meltova::vcf
