#pragma once

#include <cstdint>
#include <string>

#include "meltova-types/codec/codec.hpp"
#include "sequence/short_string.hpp"

namespace meltova::record_stream {

// A reference sequence of the output's VCF header: its name and length.
//
// Thread safety: a value type.
struct Contig {
    sequence::ShortString name;
    std::uint64_t length = 0;

    friend bool operator==(const Contig&, const Contig&) = default;
};

// "Contig { name: \"chr1\", length: 1000 }".
std::string debug_string(const Contig& contig);

}  // namespace meltova::record_stream

template <>
struct meltova::mpk::Codec<meltova::record_stream::Contig> {
    using T = meltova::record_stream::Contig;
    static constexpr std::string_view expecting = "struct Contig";
    static constexpr auto fields = std::make_tuple(mpk::field("name", &T::name), mpk::field("length", &T::length));
};
