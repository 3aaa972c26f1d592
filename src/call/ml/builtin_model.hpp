#pragma once

#include <cstdint>
#include <span>

namespace meltova::call::ml {

// The combined model file built into the program (the LZ4 frame itself), linked into the executable's read-only
// data at build time: reading it needs no file access.
//
// Thread safety: immutable.
std::span<const std::uint8_t> builtin_model_bytes() noexcept;

}  // namespace meltova::call::ml
