#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "meltova-types/codec/byte_source.hpp"
#include "meltova-types/codec/decoder.hpp"
#include "meltova-types/codec/encoder.hpp"
#include "meltova-types/codec/error.hpp"
#include "utils/result.hpp"

// Declarative MessagePack bindings. A type is bound by specialising `meltova::mpk::Codec` in one of three ways:
//
// A structure, by its field list in declaration order (the array order, and the keys of the map form):
//
//   template <> struct meltova::mpk::Codec<Contig> {
//       static constexpr std::string_view expecting = "struct Contig";  // "... with 2 elements" is derived
//       static constexpr auto fields = std::make_tuple(mpk::field("name", &Contig::name),
//                                                      mpk::field("length", &Contig::length));
//   };
//
//   `std::optional` members may be missing from the map form; `mpk::defaulted_field` members may also be missing
//   from the end of the array form and then keep the value of a value-initialised structure. Add
//   `static constexpr auto flattened = mpk::flatten(&T::member);` to embed the fields of a bound member structure
//   (not listed in `fields`): the structure is then written as a counted map of its own fields followed by the
//   embedded ones, and read by name only.
//
// An enumeration whose variants carry no data, by its variant names in declaration order:
//
//   template <> struct meltova::mpk::Codec<Strand> {
//       static constexpr std::array<std::string_view, 3> variants = {"OT", "OB", "Unknown"};
//       static constexpr std::size_t to_index(Strand s) { return static_cast<std::size_t>(s); }
//       static constexpr Strand from_index(std::size_t i) { return static_cast<Strand>(i); }
//   };
//
// Anything else, by hand, with `encode(Encoder&, const T&)` and/or `decode(Decoder&, T&) -> DecodeStatus`, using
// the Encoder/Decoder steps (`Decoder::read_binary` for raw bytes, `Decoder::read_variant` for enumerations with
// data), e.g. for an enumeration whose third variant holds named fields bound as `Codec<Beta>`:
//
//   static void encode(Encoder& e, const Methylated& m) {   // a unit variant is its name, a data variant a
//       if (!m.beta) return e.write_unit_variant(names[m.index]);   // one-pair map from name to data
//       e.begin_variant(names[m.index]), mpk::encode(e, *m.beta), e.end_variant();
//   }
//   static DecodeStatus decode(Decoder& d, Methylated& m) {
//       MELTOVA_MPK_TRY(d.read_variant(names, shapes, m.index));  // shapes: {Unit, Unit, Struct}
//       return m.index == 2 ? mpk::decode(d, m.beta.emplace()) : DecodeStatus{};
//   }
//
// Then `mpk::encode(encoder, value)` and `mpk::decode(decoder, value)` work for the type and for optionals and
// vectors of it. Built in: bool, unsigned integers, int32/int64, float, double, std::string, std::optional,
// std::vector. Another list type is written and read as `std::vector` is once `ListBinding` says so:
//
//   template <class T, std::size_t N>
//   struct meltova::mpk::ListBinding<boost::container::small_vector<T, N>> : std::true_type {};
//
// Thread safety: everything here is stateless; encoders and decoders belong to one thread.

namespace meltova::mpk {

template <class T>
struct Codec;

// The list types written as MessagePack arrays; a type bound here needs `size`, iteration, `clear`, `reserve` and
// `emplace_back`.
template <class T>
struct ListBinding : std::false_type {};
template <class T, class A>
struct ListBinding<std::vector<T, A>> : std::true_type {};

// One field of a structure binding.
template <class T, class M>
struct Field {
    using Owner = T;
    using Member = M;
    std::string_view name;
    M T::*member;
    bool defaulted = false;
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view name, M T::*member) {
    return {name, member, false};
}

template <class T, class M>
constexpr Field<T, M> defaulted_field(std::string_view name, M T::*member) {
    return {name, member, true};
}

// The embedded member structure of a flattened structure.
template <class T, class M>
struct Flatten {
    M T::*member;
};

template <class T, class M>
constexpr Flatten<T, M> flatten(M T::*member) {
    return {member};
}

template <class T>
concept StructBinding = requires {
    { Codec<T>::expecting } -> std::convertible_to<std::string_view>;
    Codec<T>::fields;
};

template <class T>
concept FlattenedBinding = StructBinding<T> && requires {
    Codec<T>::flattened;
};

template <class T>
concept UnitEnumBinding = requires(const T& value, std::size_t index) {
    Codec<T>::variants;
    { Codec<T>::to_index(value) } -> std::convertible_to<std::size_t>;
    { Codec<T>::from_index(index) } -> std::same_as<T>;
};

template <class T>
concept CustomEncode = requires(Encoder& encoder, const T& value) {
    Codec<T>::encode(encoder, value);
};

template <class T>
concept CustomDecode = requires(Decoder& decoder, T& value) {
    { Codec<T>::decode(decoder, value) } -> std::same_as<DecodeStatus>;
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
inline constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(Codec<T>::fields)>>;

template <class T>
constexpr auto field_names() {
    return std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; },
                      Codec<T>::fields);
}

template <class T>
inline constexpr auto field_names_v = field_names<T>();

template <class T>
inline constexpr bool field_defaulted(std::size_t index) {
    return std::apply([index](const auto&... f) { return std::array<bool, sizeof...(f)>{f.defaulted...}[index]; },
                      Codec<T>::fields);
}

template <class T>
inline constexpr bool field_optional(std::size_t index) {
    return std::apply(
        [index](const auto&... f) {
            return std::array<bool, sizeof...(f)>{
                IsOptional<typename std::remove_cvref_t<decltype(f)>::Member>::value...}[index];
        },
        Codec<T>::fields);
}

// "struct ByStrand with 3 elements", "struct MpkHeader with 1 element".
std::string with_elements(std::string_view expecting, std::size_t count);
// "3 elements in sequence", "1 element in sequence".
std::string elements_in_sequence(std::size_t count);
Error invalid_length(std::size_t length, std::string_view expectation);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);
// A bin value read as a list of small integers: its bytes re-encoded as MessagePack integers.
std::vector<std::uint8_t> bytes_as_integers(std::span<const std::uint8_t> bytes);
// The name bytes of a captured str or bin value; empty when the value is of another kind.
std::optional<std::span<const std::uint8_t>> captured_name(std::span<const std::uint8_t> value);
bool is_utf8(std::span<const std::uint8_t> bytes);

}  // namespace detail

template <class T>
void encode(Encoder& encoder, const T& value);
template <class T>
DecodeStatus decode(Decoder& decoder, T& out);

namespace detail {

template <class T, std::size_t... I>
DecodeStatus decode_field_at(Decoder& decoder, T& value, std::size_t index, std::index_sequence<I...>) {
    DecodeStatus status;
    ((index == I ? (void)(status = decode(decoder, value.*(std::get<I>(Codec<T>::fields).member))) : void()), ...);
    return status;
}

template <class T>
DecodeStatus decode_field(Decoder& decoder, T& value, std::size_t index) {
    return decode_field_at(decoder, value, index, std::make_index_sequence<field_count<T>>{});
}

// Puts a field that the input left out back to its value in a value-initialised structure.
template <class T, std::size_t I>
void reset_field(T& value) {
    constexpr auto member = std::get<I>(Codec<T>::fields).member;
    using Member = std::remove_cvref_t<decltype(value.*member)>;
    if constexpr (IsOptional<Member>::value) {
        (value.*member).reset();
    } else {
        value.*member = T{}.*member;
    }
}

// After the map form: every optional or defaulted field that did not come is reset.
template <class T, std::size_t... I>
void reset_fields(T& value, const std::bitset<sizeof...(I)>& seen, std::index_sequence<I...>) {
    const auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
        if (!seen[K] && (field_optional<T>(K) || field_defaulted<T>(K))) reset_field<T, K>(value);
    };
    (one(std::integral_constant<std::size_t, I>{}), ...);
}

template <class T, std::size_t... I>
DecodeStatus decode_elements_at(Decoder& decoder, T& value, std::uint32_t length, std::index_sequence<I...>) {
    DecodeStatus status;
    const auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
        if (K >= length) {
            if (!field_defaulted<T>(K)) {
                status = invalid_length(K, with_elements(Codec<T>::expecting, sizeof...(I)));
                return false;
            }
            reset_field<T, K>(value);
            return true;
        }
        status = decode(decoder, value.*(std::get<K>(Codec<T>::fields).member));
        return status.ok();
    };
    (void)(... && one(std::integral_constant<std::size_t, I>{}));
    return status;
}

// The fields of a structure, in order, from the elements of an array (or of a bin value read as small integers).
template <class T>
DecodeStatus decode_elements(Decoder& decoder, T& value, std::uint32_t length) {
    return decode_elements_at(decoder, value, length, std::make_index_sequence<field_count<T>>{});
}

template <class T>
DecodeStatus check_missing(const std::bitset<field_count<T>>& seen) {
    for (std::size_t i = 0; i < field_count<T>; ++i) {
        if (!seen[i] && !field_optional<T>(i) && !field_defaulted<T>(i)) return missing_field(field_names_v<T>[i]);
    }
    return {};
}

// Decodes in place, so that the lists of a reused value keep their capacity.
template <StructBinding T>
DecodeStatus decode_struct(Decoder& decoder, T& value) {
    constexpr std::size_t n = field_count<T>;
    Marker marker;
    MELTOVA_MPK_TRY(decoder.take_marker(marker));
    if (marker.is_array()) {
        std::uint32_t length = 0;
        MELTOVA_MPK_TRY(decoder.read_length(marker, length));
        MELTOVA_MPK_TRY(decoder.enter());
        MELTOVA_MPK_TRY(decode_elements(decoder, value, length));
        if (length > n) {
            if (decoder.mode() == Decoder::Mode::Content) return invalid_length(length, elements_in_sequence(n));
            return Error::length_mismatch(n);
        }
        decoder.leave();
    } else if (marker.is_map()) {
        std::uint32_t pairs = 0;
        MELTOVA_MPK_TRY(decoder.read_length(marker, pairs));
        MELTOVA_MPK_TRY(decoder.enter());
        std::bitset<n> seen;
        for (std::uint32_t p = 0; p < pairs; ++p) {
            std::optional<std::size_t> index;
            MELTOVA_MPK_TRY(decoder.read_field_key(field_names_v<T>, index));
            if (!index) {
                MELTOVA_MPK_TRY(decoder.skip_value());
                continue;
            }
            if (seen[*index]) return duplicate_field(field_names_v<T>[*index]);
            seen.set(*index);
            MELTOVA_MPK_TRY(decode_field(decoder, value, *index));
        }
        MELTOVA_MPK_TRY(check_missing<T>(seen));
        reset_fields(value, seen, std::make_index_sequence<n>{});
        decoder.leave();
    } else if (marker.is_bin() && decoder.mode() == Decoder::Mode::Stream) {
        std::span<const std::uint8_t> bytes;
        MELTOVA_MPK_TRY(decoder.read_payload(marker, bytes));
        const std::vector<std::uint8_t> integers = bytes_as_integers(bytes);
        MemorySource elements(integers);
        Decoder element_decoder(elements, Decoder::Mode::Stream, decoder.depth_budget());
        MELTOVA_MPK_TRY(decode_elements(element_decoder, value, static_cast<std::uint32_t>(bytes.size())));
    } else {
        return decoder.invalid_type(marker, Codec<T>::expecting);
    }
    return {};
}

template <StructBinding T>
void encode_struct(Encoder& encoder, const T& value) {
    encoder.begin_struct(static_cast<std::uint32_t>(field_count<T>));
    std::apply([&](const auto&... f) { ((encoder.field_name(f.name), mpk::encode(encoder, value.*(f.member))), ...); },
               Codec<T>::fields);
    encoder.end_struct();
}

template <FlattenedBinding T>
void encode_flattened(Encoder& encoder, const T& value) {
    using Embedded = typename std::remove_cvref_t<decltype(value.*(Codec<T>::flattened.member))>;
    const Embedded& embedded = value.*(Codec<T>::flattened.member);
    std::uint32_t pairs = 0;
    encoder.begin_counted_map();
    const auto write_pairs = [&encoder, &pairs](const auto& fields, const auto& owner) {
        std::apply(
            [&](const auto&... f) {
                ((encoder.write_str(f.name), mpk::encode(encoder, owner.*(f.member)), ++pairs), ...);
            },
            fields);
    };
    write_pairs(Codec<T>::fields, value);
    write_pairs(Codec<Embedded>::fields, embedded);
    encoder.end_counted_map(pairs);
}

std::optional<std::size_t> find_name(std::span<const std::string_view> names, std::span<const std::uint8_t> key);

template <FlattenedBinding T>
DecodeStatus decode_flattened(Decoder& decoder, T& out) {
    using Embedded = typename std::remove_cvref_t<decltype(out.*(Codec<T>::flattened.member))>;
    constexpr std::size_t n_own = field_count<T>;
    constexpr std::size_t n_embedded = field_count<Embedded>;
    T& value = out;
    Marker marker;
    MELTOVA_MPK_TRY(decoder.take_marker(marker));
    if (!marker.is_map()) return decoder.invalid_type(marker, Codec<T>::expecting);
    std::uint32_t pairs = 0;
    MELTOVA_MPK_TRY(decoder.read_length(marker, pairs));
    MELTOVA_MPK_TRY(decoder.enter());

    // Kept pairs: key and value bytes, back to back, with their ends.
    std::vector<std::uint8_t> kept;
    std::vector<std::size_t> ends;
    std::vector<std::uint8_t> key;
    std::bitset<n_own> seen;
    for (std::uint32_t p = 0; p < pairs; ++p) {
        key.clear();
        MELTOVA_MPK_TRY(decoder.capture_value(key));
        const auto name = captured_name(key);
        const std::optional<std::size_t> index = name ? find_name(field_names_v<T>, *name) : std::nullopt;
        if (index) {
            if (seen[*index]) return duplicate_field(field_names_v<T>[*index]);
            seen.set(*index);
            MELTOVA_MPK_TRY(decode_field(decoder, value, *index));
            continue;
        }
        kept.insert(kept.end(), key.begin(), key.end());
        ends.push_back(kept.size());
        MELTOVA_MPK_TRY(decoder.capture_value(kept));
        ends.push_back(kept.size());
    }
    MELTOVA_MPK_TRY(check_missing<T>(seen));
    reset_fields(value, seen, std::make_index_sequence<n_own>{});

    Embedded& embedded = value.*(Codec<T>::flattened.member);
    std::bitset<n_embedded> seen_embedded;
    const std::span<const std::uint8_t> all(kept);
    std::size_t start = 0;
    for (std::size_t k = 0; k < ends.size(); k += 2) {
        const auto key_bytes = all.subspan(start, ends[k] - start);
        const auto value_bytes = all.subspan(ends[k], ends[k + 1] - ends[k]);
        start = ends[k + 1];
        const auto name = captured_name(key_bytes);
        if (!name || !is_utf8(*name)) continue;
        const std::optional<std::size_t> index = find_name(field_names_v<Embedded>, *name);
        if (!index) continue;
        if (seen_embedded[*index]) return duplicate_field(field_names_v<Embedded>[*index]);
        seen_embedded.set(*index);
        MemorySource content(value_bytes);
        Decoder content_decoder(content, Decoder::Mode::Content, decoder.depth_budget());
        MELTOVA_MPK_TRY(decode_field(content_decoder, embedded, *index));
    }
    MELTOVA_MPK_TRY(check_missing<Embedded>(seen_embedded));
    reset_fields(embedded, seen_embedded, std::make_index_sequence<n_embedded>{});
    decoder.leave();
    return {};
}

template <class List>
DecodeStatus decode_list(Decoder& decoder, List& out) {
    using T = typename List::value_type;
    Marker marker;
    MELTOVA_MPK_TRY(decoder.take_marker(marker));
    out.clear();
    if (marker.is_array()) {
        std::uint32_t length = 0;
        MELTOVA_MPK_TRY(decoder.read_length(marker, length));
        MELTOVA_MPK_TRY(decoder.enter());
        out.reserve(std::min<std::size_t>(length, std::max<std::size_t>(1, Decoder::kMaxListReserveBytes / sizeof(T))));
        for (std::uint32_t i = 0; i < length; ++i) {
            MELTOVA_MPK_TRY(decode(decoder, out.emplace_back()));
        }
        decoder.leave();
        return {};
    }
    if (marker.is_bin() && decoder.mode() == Decoder::Mode::Stream) {
        std::span<const std::uint8_t> bytes;
        MELTOVA_MPK_TRY(decoder.read_payload(marker, bytes));
        const std::vector<std::uint8_t> integers = bytes_as_integers(bytes);
        MemorySource elements(integers);
        Decoder element_decoder(elements, Decoder::Mode::Stream, decoder.depth_budget());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            MELTOVA_MPK_TRY(decode(element_decoder, out.emplace_back()));
        }
        return {};
    }
    return decoder.invalid_type(marker, "a sequence");
}

}  // namespace detail

// Writes a value in its bound form.
template <class T>
void encode(Encoder& encoder, const T& value) {
    if constexpr (CustomEncode<T>) {
        Codec<T>::encode(encoder, value);
    } else if constexpr (FlattenedBinding<T>) {
        detail::encode_flattened(encoder, value);
    } else if constexpr (StructBinding<T>) {
        detail::encode_struct(encoder, value);
    } else if constexpr (UnitEnumBinding<T>) {
        encoder.write_unit_variant(Codec<T>::variants[Codec<T>::to_index(value)]);
    } else if constexpr (std::is_same_v<T, bool>) {
        encoder.write_bool(value);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        encoder.write_uint(value);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        encoder.write_int(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        encoder.write_f64(static_cast<double>(value));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        encoder.write_str(std::string_view(value));
    } else if constexpr (detail::IsOptional<T>::value) {
        if (value) {
            encode(encoder, *value);
        } else {
            encoder.write_nil();
        }
    } else if constexpr (ListBinding<T>::value) {
        encoder.begin_array(static_cast<std::uint32_t>(value.size()));
        for (const auto& element : value) encode(encoder, element);
        encoder.end_array();
    } else {
        static_assert(sizeof(T) == 0, "no MessagePack binding for this type: specialise mpk::Codec");
    }
}

// Reads a value in any accepted form into `out`, reusing what it holds (list capacity); on error `out` holds a
// partly decoded value and must not be used.
template <class T>
DecodeStatus decode(Decoder& decoder, T& out) {
    if constexpr (CustomDecode<T>) {
        return Codec<T>::decode(decoder, out);
    } else if constexpr (FlattenedBinding<T>) {
        return detail::decode_flattened(decoder, out);
    } else if constexpr (StructBinding<T>) {
        return detail::decode_struct(decoder, out);
    } else if constexpr (UnitEnumBinding<T>) {
        std::size_t index = 0;
        MELTOVA_MPK_TRY(decoder.read_unit_variant(Codec<T>::variants, index));
        out = Codec<T>::from_index(index);
        return {};
    } else if constexpr (std::is_same_v<T, bool>) {
        return decoder.read_bool(out);
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        return decoder.read_u8(out);
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return decoder.read_u16(out);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return decoder.read_u32(out);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return decoder.read_u64(out);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return decoder.read_i32(out);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return decoder.read_i64(out);
    } else if constexpr (std::is_same_v<T, double>) {
        return decoder.read_f64(out);
    } else if constexpr (std::is_same_v<T, float>) {
        return decoder.read_f32(out);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return decoder.read_string(out);
    } else if constexpr (detail::IsOptional<T>::value) {
        Marker marker;
        MELTOVA_MPK_TRY(decoder.take_marker(marker));
        if (marker.is_nil()) {
            out.reset();
            return {};
        }
        decoder.put_back(marker);
        if (!out) out.emplace();
        return decode(decoder, *out);
    } else if constexpr (ListBinding<T>::value) {
        return detail::decode_list(decoder, out);
    } else {
        static_assert(sizeof(T) == 0, "no MessagePack binding for this type: specialise mpk::Codec");
    }
}

// Encodes one value into the encoder's buffer (after what it holds) and reports a refused nesting depth.
template <class T>
Status encode_value(Encoder& encoder, const T& value) {
    encode(encoder, value);
    return encoder.status();
}

// Decodes one value from a source with a fresh decoder; the error becomes a report.
template <class T>
Result<T> decode_value(ByteSource& source) {
    Decoder decoder(source);
    T value{};
    DecodeStatus status = decode(decoder, value);
    if (!status.ok()) return status.error().to_report();
    return value;
}

// Decodes one value from bytes in memory.
template <class T>
Result<T> decode_bytes(std::span<const std::uint8_t> bytes) {
    MemorySource source(bytes);
    return decode_value<T>(source);
}

}  // namespace meltova::mpk
