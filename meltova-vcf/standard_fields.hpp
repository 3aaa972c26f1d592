#pragma once

#include <array>
#include <cstddef>
#include <string>

#include <boost/container/small_vector.hpp>

#include "meltova-types/rms.hpp"
#include "meltova-vcf/field.hpp"
#include "meltova-vcf/genotype_allele.hpp"
#include "meltova-vcf/value_type_name.hpp"

// The fields that most VCF writers need, each a one-value wrapper with its header definition.
namespace meltova::vcf {

inline constexpr reflect::Info kAlleleReadDepthInfo{
    InfoFieldNumber::per_allele(), "AD", "Total read depth for each allele", "Integer", value_type_name<std::size_t>};
inline constexpr reflect::Info kBaseQualityInfo{InfoFieldNumber::fixed(1), "BQ", "RMS base quality", "Float",
                                                value_type_name<types::RootMeanSquare>};
inline constexpr reflect::Info kReadDepthInfo{InfoFieldNumber::fixed(1), "DP", "Combined depth across samples",
                                              "Integer", value_type_name<std::size_t>};
inline constexpr reflect::Info kMappingQualityInfo{InfoFieldNumber::fixed(1), "MQ", "RMS mapping quality", "Float",
                                                   value_type_name<types::RootMeanSquare>};
inline constexpr reflect::Info kMappingQuality0Info{InfoFieldNumber::fixed(1), "MQ0", "Number of MAPQ == 0 reads",
                                                    "Integer", value_type_name<std::size_t>};
inline constexpr reflect::Info kSamplesWithDataInfo{InfoFieldNumber::fixed(1), "NS", "Number of samples with data",
                                                    "Integer", value_type_name<std::size_t>};
inline constexpr reflect::Info kAlleleFrequencyInfo{
    InfoFieldNumber::per_alt_allele(), "AF",
    "Allele frequency for each ALT allele in the same order as listed (estimated from primary data, not called "
    "genotypes)",
    "Float", value_type_name<double>};
inline constexpr reflect::Format kSampleReadDepthFormat{FormatFieldNumber::fixed(1), "DP", "Read depth", "Integer",
                                                        value_type_name<std::size_t>};
inline constexpr reflect::Format kGenotypeFormat{FormatFieldNumber::fixed(1), "GT", "Genotype", "String",
                                                 value_type_name<GenotypeAllele>};
inline constexpr reflect::Filter kPassFilter{"PASS", "All filters pass"};

// INFO DP: the read depth of the position.
struct ReadDepth {
    static constexpr std::array kDefinitions{kReadDepthInfo};
    std::size_t value = 0;
    Status write(BcfLine& record) const;
};

// INFO BQ: the root mean square of the base qualities.
struct BaseQuality {
    static constexpr std::array kDefinitions{kBaseQualityInfo};
    types::RootMeanSquare value;
    Status write(BcfLine& record) const;
};

// INFO MQ: the root mean square of the mapping qualities.
struct MappingQuality {
    static constexpr std::array kDefinitions{kMappingQualityInfo};
    types::RootMeanSquare value;
    Status write(BcfLine& record) const;
};

// INFO AF: one frequency per ALT allele.
struct AlleleFrequency {
    static constexpr std::array kDefinitions{kAlleleFrequencyInfo};
    boost::container::small_vector<double, 4> values;
    Status write(BcfLine& record) const;
};

// INFO AD: one read count per allele, REF first.
struct AlleleReadDepth {
    static constexpr std::array kDefinitions{kAlleleReadDepthInfo};
    boost::container::small_vector<std::size_t, 4> values;
    Status write(BcfLine& record) const;
};

// INFO MQ0: the number of reads with mapping quality 0.
struct MappingQuality0 {
    static constexpr std::array kDefinitions{kMappingQuality0Info};
    std::size_t value = 0;
    Status write(BcfLine& record) const;
};

// INFO NS: the number of samples with data.
struct SamplesWithData {
    static constexpr std::array kDefinitions{kSamplesWithDataInfo};
    std::size_t value = 0;
    Status write(BcfLine& record) const;
};

// FORMAT DP: the read depth of the sample.
struct SampleReadDepth {
    static constexpr std::array kDefinitions{kSampleReadDepthFormat};
    std::size_t value = 0;
    Status write(BcfLine& record) const;
};

// FORMAT GT: the sample's called alleles in call order (two for a diploid call). An empty list writes no GT.
struct Genotype {
    static constexpr std::array kDefinitions{kGenotypeFormat};
    boost::container::small_vector<GenotypeAllele, 2> alleles;
    Status write(BcfLine& record) const;
};

// The standard filter. htslib's header for writing already defines PASS ("All filters passed"), which wins over
// this line; the program's text shows in the field documentation.
struct Pass {
    static constexpr const reflect::Filter& kDefinition = kPassFilter;
    static std::string header() { return reflect::header_line(kDefinition); }
    // The numeric id of PASS in a header's dictionary of identifiers, for reading records back.
    static Result<int> id_from_header(const bcf_hdr_t* header);
};

static_assert(InfoField<ReadDepth> && InfoField<BaseQuality> && InfoField<MappingQuality> &&
              InfoField<AlleleFrequency> && InfoField<AlleleReadDepth> && InfoField<MappingQuality0> &&
              InfoField<SamplesWithData>);
static_assert(FormatField<SampleReadDepth> && FormatField<Genotype> && VcfFilter<Pass>);

}  // namespace meltova::vcf
