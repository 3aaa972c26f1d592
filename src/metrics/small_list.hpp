#pragma once

#include <cstddef>
#include <type_traits>

#include <boost/container/small_vector.hpp>

#include "meltova-types/codec/codec.hpp"

namespace meltova::metrics {

// A list that holds its first N elements inline and moves to the heap beyond. Written and read as
// a `std::vector` is.
template <class T, std::size_t N>
using SmallList = boost::container::small_vector<T, N>;

}  // namespace meltova::metrics

template <class T, std::size_t N>
struct meltova::mpk::ListBinding<boost::container::small_vector<T, N>> : std::true_type {};
