#pragma once

#include <string>
#include <string_view>

#include "meltova-vcf/field_number.hpp"

// The definition of a VCF field: what its header line says, plus the name of the type in which the program holds
// its values. One constant per header line feeds the header, the writers (through `id`) and the field
// documentation.
namespace meltova::vcf::reflect {

// A FILTER definition.
struct Filter {
    const char* id;  // NUL-terminated, handed to htslib as is
    std::string_view description;

    std::string_view name() const noexcept { return id; }
};

// An INFO definition.
struct Info {
    InfoFieldNumber number;
    const char* id;
    std::string_view description;
    std::string_view type;        // "Integer", "Float", "Flag" or "String"
    std::string_view value_type;  // the short name of the value type, e.g. "double"

    std::string_view name() const noexcept { return id; }
};

// A FORMAT definition.
struct Format {
    FormatFieldNumber number;
    const char* id;
    std::string_view description;
    std::string_view type;
    std::string_view value_type;

    std::string_view name() const noexcept { return id; }
};

// "##FILTER=<ID=lowDp,Description=\"Low read depth\">\n" (FILTER lines end with a line feed).
std::string header_line(const Filter& filter);
// "##INFO=<ID=DP,Number=1,Type=Integer,Description=\"Combined depth across samples\">".
std::string header_line(const Info& info);
// "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">".
std::string header_line(const Format& format);

}  // namespace meltova::vcf::reflect
