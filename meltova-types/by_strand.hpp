#pragma once

#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "meltova-types/base.hpp"
#include "meltova-types/codec/codec.hpp"

namespace meltova::types {

// One value per source strand for an allele base: read counts (T = u32) or quality root mean squares
// (T = RootMeanSquare) per strand.
//
// Thread safety: a value type.
template <class T>
struct ByStrand {
    Base base = Base::N;
    T ot{};
    T ob{};

    friend bool operator==(const ByStrand&, const ByStrand&) = default;
};

// "ByStrand { base: G, ot: 3, ob: 0 }"; values other than numbers print through their own `debug_string`.
template <class T>
std::string debug_string(const ByStrand<T>& value) {
    const auto text = [](const T& v) {
        if constexpr (std::is_arithmetic_v<T>) {
            return fmt::format("{}", v);
        } else {
            return debug_string(v);
        }
    };
    return fmt::format("ByStrand {{ base: {}, ot: {}, ob: {} }}", to_char(value.base), text(value.ot), text(value.ob));
}

}  // namespace meltova::types

template <class T>
struct meltova::mpk::Codec<meltova::types::ByStrand<T>> {
    using Type = meltova::types::ByStrand<T>;
    static constexpr std::string_view expecting = "struct ByStrand";
    static constexpr auto fields =
        std::make_tuple(mpk::field("base", &Type::base), mpk::field("ot", &Type::ot), mpk::field("ob", &Type::ob));
};
