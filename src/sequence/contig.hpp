#pragma once

#include <cstdint>
#include <string>

#include "meltova-types/codec/codec.hpp"
#include "sequence/short_string.hpp"

namespace meltova::sequence {

// A reference sequence as output headers list it: its name and length. Serialised as the structure [name, length].
//
// Thread safety: a value type.
struct Contig {
    ShortString name;
    std::uint64_t length = 0;

    friend bool operator==(const Contig&, const Contig&) = default;
};

// "Contig { name: \"chr1\", length: 1000 }".
std::string debug_string(const Contig& contig);

}  // namespace meltova::sequence

template <>
struct meltova::mpk::Codec<meltova::sequence::Contig> {
    using T = meltova::sequence::Contig;
    static constexpr std::string_view expecting = "struct Contig";
    static constexpr auto fields = std::make_tuple(mpk::field("name", &T::name), mpk::field("length", &T::length));
};
