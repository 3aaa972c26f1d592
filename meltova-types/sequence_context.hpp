#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "meltova-types/base.hpp"
#include "meltova-types/codec/codec.hpp"
#include "utils/result.hpp"

namespace meltova::types {

// The reference bases around a position: two before, the base itself, two after. A neighbour is absent where the
// segment's reference bytes end (the first two and last two indices of a segment). All bases come through
// `BASE_LUT`.
//
//   bytes  A C G T A      index 1:  before_2 absent, before_1 A, me C, after_1 G, after_2 T  -> SC5 "ACGT"
//
// Thread safety: a value type.
struct SequenceContext {
    std::optional<Base> before_2;
    std::optional<Base> before_1;
    Base me = Base::N;
    std::optional<Base> after_1;
    std::optional<Base> after_2;

    // The context of `index` in a segment's reference bytes (index 0 is the segment's first position). An index
    // not below the number of bytes is an internal error: "Failed to get self base!" with the bug note.
    static Result<SequenceContext> create(std::size_t index, std::span<const std::uint8_t> reference);

    // The SC5 INFO value: the letters of the present bases in order (1 to 5 letters).
    std::string sc5() const;
    // "SequenceContext { before_2: None, before_1: Some(A), me: C, after_1: Some(G), after_2: Some(T) }".
    std::string debug_string() const;

    friend bool operator==(const SequenceContext&, const SequenceContext&) = default;
};

}  // namespace meltova::types

template <>
struct meltova::mpk::Codec<meltova::types::SequenceContext> {
    using T = meltova::types::SequenceContext;
    static constexpr std::string_view expecting = "struct SequenceContext";
    static constexpr auto fields = std::make_tuple(
        mpk::field("before_2", &T::before_2), mpk::field("before_1", &T::before_1), mpk::field("me", &T::me),
        mpk::field("after_1", &T::after_1), mpk::field("after_2", &T::after_2));
};
