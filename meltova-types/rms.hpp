#pragma once

#include <string>

#include "meltova-types/codec/codec.hpp"

namespace meltova::types {

// The root mean square of a set of values (0 for an empty set), computed by its users. Serialised as the bare
// float 64.
//
// Thread safety: a value type.
struct RootMeanSquare {
    double value = 0.0;

    friend constexpr bool operator==(RootMeanSquare, RootMeanSquare) noexcept = default;
};

// "RMS(31.62)": the value with exactly two decimals.
std::string debug_string(RootMeanSquare rms);

}  // namespace meltova::types

template <>
struct meltova::mpk::Codec<meltova::types::RootMeanSquare> {
    static void encode(Encoder& encoder, meltova::types::RootMeanSquare rms) { encoder.write_f64(rms.value); }
    static DecodeStatus decode(Decoder& decoder, meltova::types::RootMeanSquare& out) {
        return decoder.read_f64(out.value);
    }
};
