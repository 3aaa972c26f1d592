#pragma once

#include <cstdint>
#include <string>

#include "meltova-types/codec/codec.hpp"
#include "sequence/short_string.hpp"

namespace meltova::vcf {

// A reference sequence of a VCF header: its name and length. Serialised as the structure [name, length].
//
// Thread safety: a value type.
struct Contig {
    sequence::ShortString name;
    std::uint64_t length = 0;

    friend bool operator==(const Contig&, const Contig&) = default;
};

// "Contig { name: \"chr1\", length: 1000 }".
std::string debug_string(const Contig& contig);

}  // namespace meltova::vcf

template <>
struct meltova::mpk::Codec<meltova::vcf::Contig> {
    using T = meltova::vcf::Contig;
    static constexpr std::string_view expecting = "struct Contig";
    static constexpr auto fields = std::make_tuple(mpk::field("name", &T::name), mpk::field("length", &T::length));
};
