#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "meltova-types/codec/codec.hpp"

// The JSON form of every type with a MessagePack binding, as the record viewer prints it: a structure is an object
// keyed by field name in declaration order (a flattened structure holds its own and then the embedded fields), an
// enumeration without data is its variant name, an absent optional is null, a list is an array, a non-finite
// float is null. Types bound by hand specialise `JsonForm`:
//
//   template <> struct meltova::mpk::JsonForm<Probability> {
//       static nlohmann::ordered_json to_json(const Probability& p) { return p.value(); }
//   };
//
// Include this header only where JSON is written: nlohmann-json is heavy to compile.

namespace meltova::mpk {

template <class T>
struct JsonForm;

template <class T>
concept HasJsonForm = requires(const T& value) {
    { JsonForm<T>::to_json(value) } -> std::same_as<nlohmann::ordered_json>;
};

template <class T>
nlohmann::ordered_json json_form(const T& value);

namespace detail {

template <class Owner, class Fields>
void add_json_fields(nlohmann::ordered_json& object, const Owner& owner, const Fields& fields) {
    std::apply([&](const auto&... f) { ((object[std::string(f.name)] = json_form(owner.*(f.member))), ...); }, fields);
}

}  // namespace detail

template <class T>
nlohmann::ordered_json json_form(const T& value) {
    if constexpr (HasJsonForm<T>) {
        return JsonForm<T>::to_json(value);
    } else if constexpr (FlattenedBinding<T>) {
        using Embedded = std::remove_cvref_t<decltype(value.*(Codec<T>::flattened.member))>;
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        detail::add_json_fields(object, value, Codec<T>::fields);
        detail::add_json_fields(object, value.*(Codec<T>::flattened.member), Codec<Embedded>::fields);
        return object;
    } else if constexpr (StructBinding<T>) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        detail::add_json_fields(object, value, Codec<T>::fields);
        return object;
    } else if constexpr (UnitEnumBinding<T>) {
        return std::string(Codec<T>::variants[Codec<T>::to_index(value)]);
    } else if constexpr (std::is_same_v<T, bool>) {
        return value;
    } else if constexpr (std::is_integral_v<T>) {
        return value;
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<double>(value);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return std::string(std::string_view(value));
    } else if constexpr (detail::IsOptional<T>::value) {
        return value ? json_form(*value) : nlohmann::ordered_json(nullptr);
    } else if constexpr (ListBinding<T>::value) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& element : value) array.push_back(json_form(element));
        return array;
    } else {
        static_assert(sizeof(T) == 0, "no JSON form for this type: bind it with mpk::Codec or mpk::JsonForm");
    }
}

}  // namespace meltova::mpk
