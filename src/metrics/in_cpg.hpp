#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "meltova-types/codec/codec.hpp"

namespace meltova::metrics {

// Whether a position is the C or the G of a CpG in the reference. Serialised by name: "No", "C", "G".
enum class InCpG : std::uint8_t { No, C, G };

// "NoCpg", "CpG::C", "CpG::G".
std::string_view debug_string(InCpG cpg) noexcept;

}  // namespace meltova::metrics

template <>
struct meltova::mpk::Codec<meltova::metrics::InCpG> {
    static constexpr std::array<std::string_view, 3> variants = {"No", "C", "G"};
    static constexpr std::size_t to_index(meltova::metrics::InCpG cpg) noexcept {
        return static_cast<std::size_t>(cpg);
    }
    static constexpr meltova::metrics::InCpG from_index(std::size_t index) noexcept {
        return static_cast<meltova::metrics::InCpG>(index);
    }
};
