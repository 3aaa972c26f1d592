#pragma once

#include <optional>
#include <string_view>

namespace meltova::formats {

// The last component of a path, as a path library that drops trailing separators and "." components gives it:
//
//   "out/calls.vcf" -> "calls.vcf"    "data/" -> "data"    "a/./" -> "a"    "-" -> "-"
//   "" / "/" / "." / ".." / "out/.." -> none
//
// (std::filesystem gives an empty name for "data/" and ".." for "out/..".) Reads the text only.
std::optional<std::string_view> file_name(std::string_view path) noexcept;

}  // namespace meltova::formats
