/*
 * Declares the test structures and their mpk Codec specializations used by the codec tests. Most
 * bind through a fields tuple naming each member, with expecting giving the type's label. Model
 * marks its trailing members with defaulted_field, and Call writes its own encode and decode over
 * an index into parallel name and shape arrays. Flat adds a flattened member beside its named
 * fields.
 */
#pragma once

// Small bound types that exercise every kind of binding: structures with optional and defaulted fields, a
// recursive structure, an enumeration with data, and a flattened structure.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "meltova-types/codec/codec.hpp"

namespace meltova::codec_test {

struct Contig {
    std::string name;
    std::uint32_t length = 0;
    friend bool operator==(const Contig&, const Contig&) = default;
};

struct Header {
    std::string version;
    friend bool operator==(const Header&, const Header&) = default;
};

// One member for each scalar kind: 8-, 32- and 64-bit unsigned, signed 32-bit, double and bool.
struct Counts {
    std::uint8_t small = 0;
    std::uint32_t count = 0;
    std::uint64_t big = 0;
    double ratio = 0;
    bool flag = false;
    std::int32_t jobs = 0;
    friend bool operator==(const Counts&, const Counts&) = default;
};

// A model-like structure: the trailing fields may be missing and keep their defaults.
struct Model {
    std::vector<std::uint32_t> sizes;
    double a = 1.0;
    double b = 0.0;
    friend bool operator==(const Model&, const Model&) = default;
};

// A vector of the still-incomplete Node is allowed by the standard library. Recursion ends where
// children is empty.
struct Node {
    std::vector<Node> children;
    std::optional<double> label;
    friend bool operator==(const Node&, const Node&) = default;
};

// Methylated-like: two variants without data, one with a named field, one with two.
struct Beta {
    double beta = 0;
    friend bool operator==(const Beta&, const Beta&) = default;
};
struct BothBetas {
    double original_beta = 0;
    double denovo_beta = 0;
    friend bool operator==(const BothBetas&, const BothBetas&) = default;
};
// kind selects the variant. Only the member matching it carries data; the other keeps its default.
struct Call {
    enum class Kind : std::uint8_t { Unknown, NoEvidence, OriginalCpG, Both };
    Kind kind = Kind::Unknown;
    Beta original;
    BothBetas both;
    friend bool operator==(const Call&, const Call&) = default;
};

struct Extra {
    double region_entropy = 0;
    std::optional<std::uint32_t> genotype;
    Call methylated;
    friend bool operator==(const Extra&, const Extra&) = default;
};

struct Flat {
    std::uint32_t depth = 0;
    std::string cpg;
    Extra extra;
    friend bool operator==(const Flat&, const Flat&) = default;
};

}  // namespace meltova::codec_test

namespace meltova::mpk {

template <>
struct Codec<codec_test::Contig> {
    using T = codec_test::Contig;
    static constexpr std::string_view expecting = "struct Contig";
    static constexpr auto fields = std::make_tuple(field("name", &T::name), field("length", &T::length));
};

template <>
struct Codec<codec_test::Header> {
    using T = codec_test::Header;
    static constexpr std::string_view expecting = "struct MpkHeader";
    // The C++ member version is stored under the key meltova_version, and the label names
    // MpkHeader.
    static constexpr auto fields = std::make_tuple(field("meltova_version", &T::version));
};

template <>
struct Codec<codec_test::Counts> {
    using T = codec_test::Counts;
    static constexpr std::string_view expecting = "struct Counts";
    static constexpr auto fields =
        std::make_tuple(field("small", &T::small), field("count", &T::count), field("big", &T::big),
                        field("ratio", &T::ratio), field("flag", &T::flag), field("jobs", &T::jobs));
};

template <>
struct Codec<codec_test::Model> {
    using T = codec_test::Model;
    static constexpr std::string_view expecting = "struct Model";
    // With defaulted_field, input holding only sizes decodes with a = 1.0 and b = 0.0.
    static constexpr auto fields =
        std::make_tuple(field("sizes", &T::sizes), defaulted_field("a", &T::a), defaulted_field("b", &T::b));
};

template <>
struct Codec<codec_test::Node> {
    using T = codec_test::Node;
    static constexpr std::string_view expecting = "struct Node";
    static constexpr auto fields = std::make_tuple(field("children", &T::children), field("label", &T::label));
};

template <>
struct Codec<codec_test::Beta> {
    using T = codec_test::Beta;
    // The payload types are labelled by the Call variant that carries them.
    static constexpr std::string_view expecting = "struct variant Call::OriginalCpG";
    static constexpr auto fields = std::make_tuple(field("beta", &T::beta));
};

template <>
struct Codec<codec_test::BothBetas> {
    using T = codec_test::BothBetas;
    static constexpr std::string_view expecting = "struct variant Call::Both";
    static constexpr auto fields =
        std::make_tuple(field("original_beta", &T::original_beta), field("denovo_beta", &T::denovo_beta));
};

template <>
struct Codec<codec_test::Call> {
    using T = codec_test::Call;
    // names and shapes are indexed by Kind's numeric value, so their order must follow the enum.
    // For example, index 2 is OriginalCpG, which has a Struct shape.
    static constexpr std::array<std::string_view, 4> names = {"Unknown", "NoEvidence", "OriginalCpG", "Both"};
    static constexpr std::array<VariantShape, 4> shapes = {VariantShape::Unit, VariantShape::Unit, VariantShape::Struct,
                                                           VariantShape::Struct};

    // Unit kinds are written as the variant name alone. Struct kinds wrap their payload between
    // begin_variant and end_variant.
    static void encode(Encoder& encoder, const T& call) {
        const std::string_view name = names[static_cast<std::size_t>(call.kind)];
        switch (call.kind) {
            case T::Kind::Unknown:
            case T::Kind::NoEvidence:
                encoder.write_unit_variant(name);
                return;
            case T::Kind::OriginalCpG:
                encoder.begin_variant(name);
                mpk::encode(encoder, call.original);
                encoder.end_variant();
                return;
            case T::Kind::Both:
                encoder.begin_variant(name);
                mpk::encode(encoder, call.both);
                encoder.end_variant();
                return;
        }
    }

    // read_variant sets index from names and shapes. A payload is then decoded only for the two
    // struct kinds, and unit kinds leave original and both untouched.
    static DecodeStatus decode(Decoder& decoder, T& call) {
        std::size_t index = 0;
        MELTOVA_MPK_TRY(decoder.read_variant(names, shapes, index));
        call.kind = static_cast<T::Kind>(index);
        if (call.kind == T::Kind::OriginalCpG) return mpk::decode(decoder, call.original);
        if (call.kind == T::Kind::Both) return mpk::decode(decoder, call.both);
        return {};
    }
};

template <>
struct Codec<codec_test::Extra> {
    using T = codec_test::Extra;
    static constexpr std::string_view expecting = "struct Extra";
    static constexpr auto fields =
        std::make_tuple(field("region_entropy", &T::region_entropy), field("genotype", &T::genotype),
                        field("methylated", &T::methylated));
};

template <>
struct Codec<codec_test::Flat> {
    using T = codec_test::Flat;
    static constexpr std::string_view expecting = "struct Flat";
    static constexpr auto fields = std::make_tuple(field("depth", &T::depth), field("cpg", &T::cpg));
    // extra is not among the named fields; it is bound only through flatten.
    static constexpr auto flattened = flatten(&T::extra);
};

}  // namespace meltova::mpk
