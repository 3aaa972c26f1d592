#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "meltova-types/codec/codec.hpp"

namespace meltova::types {

// The strand of the source molecule. Shown as "OT", "OB", "NA"; serialised as "OT", "OB", "Unknown".
enum class Strand : std::uint8_t { OT, OB, Unknown };

std::string_view to_string(Strand strand) noexcept;

}  // namespace meltova::types

template <>
struct meltova::mpk::Codec<meltova::types::Strand> {
    static constexpr std::array<std::string_view, 3> variants = {"OT", "OB", "Unknown"};
    static constexpr std::size_t to_index(meltova::types::Strand strand) noexcept {
        return static_cast<std::size_t>(strand);
    }
    static constexpr meltova::types::Strand from_index(std::size_t index) noexcept {
        return static_cast<meltova::types::Strand>(index);
    }
};
