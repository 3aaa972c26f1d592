#pragma once

#include <string>
#include <vector>

#include "meltova-types/codec/codec.hpp"
#include "sequence/contig.hpp"
#include "sequence/short_string.hpp"

namespace meltova::record_stream {

// A contig of the VCF header entry, serialised as [name, length].
using sequence::Contig;

// The first entry of a record stream: the version of the program that wrote it.
//
// Thread safety: a value type.
struct MpkHeader {
    std::string meltova_version;

    // The header this program writes: its own version.
    static MpkHeader current();

    friend bool operator==(const MpkHeader&, const MpkHeader&) = default;
};

// The second entry of a record stream: what is needed to rebuild the VCF header of the run. `metadata` holds
// header lines of the form key=value without the leading "##".
//
// Thread safety: a value type.
struct MpkVcfHeader {
    std::vector<Contig> contigs;
    std::vector<sequence::ShortString> samples;
    std::vector<std::string> metadata;

    friend bool operator==(const MpkVcfHeader&, const MpkVcfHeader&) = default;
};

// "MpkHeader { meltova_version: \"2.1.1\" }".
std::string debug_string(const MpkHeader& header);
// "MpkVcfHeader { contigs: [Contig { ... }], samples: [\"sample\"], metadata: [\"source=meltova\"] }".
std::string debug_string(const MpkVcfHeader& header);

}  // namespace meltova::record_stream

template <>
struct meltova::mpk::Codec<meltova::record_stream::MpkHeader> {
    using T = meltova::record_stream::MpkHeader;
    static constexpr std::string_view expecting = "struct MpkHeader";
    static constexpr auto fields = std::make_tuple(mpk::field("meltova_version", &T::meltova_version));
};

template <>
struct meltova::mpk::Codec<meltova::record_stream::MpkVcfHeader> {
    using T = meltova::record_stream::MpkVcfHeader;
    static constexpr std::string_view expecting = "struct MpkVcfHeader";
    static constexpr auto fields = std::make_tuple(
        mpk::field("contigs", &T::contigs), mpk::field("samples", &T::samples), mpk::field("metadata", &T::metadata));
};
