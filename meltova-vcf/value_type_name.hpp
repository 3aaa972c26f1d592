#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "meltova-types/rms.hpp"
#include "meltova-vcf/phred.hpp"

namespace meltova::vcf {

class GenotypeAllele;

// The short name (no namespace, also inside type arguments) of a type that holds VCF values, as the field
// documentation shows it. Specialised for every value type of a field.
template <class T>
inline constexpr std::string_view value_type_name = [] {
    static_assert(!std::is_same_v<T, T>, "no documented name for this value type");
    return std::string_view();
}();

template <>
inline constexpr std::string_view value_type_name<std::size_t> = "size_t";
template <>
inline constexpr std::string_view value_type_name<std::uint32_t> = "uint32_t";
template <>
inline constexpr std::string_view value_type_name<double> = "double";
template <>
inline constexpr std::string_view value_type_name<float> = "float";
template <>
inline constexpr std::string_view value_type_name<bool> = "bool";
template <>
inline constexpr std::string_view value_type_name<std::string> = "string";
template <>
inline constexpr std::string_view value_type_name<types::RootMeanSquare> = "RootMeanSquare";
template <>
inline constexpr std::string_view value_type_name<Phred> = "Phred";
template <>
inline constexpr std::string_view value_type_name<GenotypeAllele> = "GenotypeAllele";
template <>
inline constexpr std::string_view value_type_name<std::optional<Phred>> = "optional<Phred>";
template <>
inline constexpr std::string_view value_type_name<std::optional<double>> = "optional<double>";

}  // namespace meltova::vcf
