#pragma once

#include <cstddef>

namespace meltova::ordered_channel {

// One channel item: a value with its number. Items compare by `index` alone and in reverse, so that a largest-first
// heap of them has the smallest index on top; two items with the same index compare equal.
//
// Thread safety: a value type.
template <class T>
struct OrderByKey {
    std::size_t index = 0;
    T value;

    friend bool operator==(const OrderByKey& a, const OrderByKey& b) noexcept { return a.index == b.index; }
    friend bool operator<(const OrderByKey& a, const OrderByKey& b) noexcept { return a.index > b.index; }
};

}  // namespace meltova::ordered_channel
