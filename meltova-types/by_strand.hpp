#pragma once

#include <string>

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

}  // namespace meltova::types

template <class T>
struct meltova::mpk::Codec<meltova::types::ByStrand<T>> {
    using Type = meltova::types::ByStrand<T>;
    static constexpr std::string_view expecting = "struct ByStrand";
    static constexpr auto fields =
        std::make_tuple(mpk::field("base", &Type::base), mpk::field("ot", &Type::ot), mpk::field("ob", &Type::ob));
};
