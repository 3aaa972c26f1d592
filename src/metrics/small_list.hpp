#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "meltova-types/codec/codec.hpp"

namespace meltova::metrics {

// A list that holds its first N elements inline and moves to the heap beyond. Serialised as an array.
template <class T, std::size_t N>
using SmallList = boost::container::small_vector<T, N>;

}  // namespace meltova::metrics

// Decoding reserves ahead at most what fits in `Decoder::kMaxListReserveBytes`, so a declared count larger than the
// data runs into the end of the data instead of exhausting memory.
template <class T, std::size_t N>
struct meltova::mpk::Codec<boost::container::small_vector<T, N>> {
    using List = boost::container::small_vector<T, N>;

    static void encode(Encoder& encoder, const List& list) {
        encoder.begin_array(static_cast<std::uint32_t>(list.size()));
        for (const T& element : list) mpk::encode(encoder, element);
        encoder.end_array();
    }

    static DecodeStatus decode(Decoder& decoder, List& out) {
        Marker marker;
        MELTOVA_MPK_TRY(decoder.take_marker(marker));
        out.clear();
        if (marker.is_array()) {
            std::uint32_t length = 0;
            MELTOVA_MPK_TRY(decoder.read_length(marker, length));
            MELTOVA_MPK_TRY(decoder.enter());
            if (length > N) {
                out.reserve(std::min<std::size_t>(length, std::max(N, Decoder::kMaxListReserveBytes / sizeof(T))));
            }
            for (std::uint32_t i = 0; i < length; ++i) MELTOVA_MPK_TRY(mpk::decode(decoder, out.emplace_back()));
            decoder.leave();
            return {};
        }
        if (marker.is_bin() && decoder.mode() == Decoder::Mode::Stream) {
            // A binary value is a list of its bytes, each a small integer.
            std::span<const std::uint8_t> bytes;
            MELTOVA_MPK_TRY(decoder.read_payload(marker, bytes));
            const std::vector<std::uint8_t> integers = detail::bytes_as_integers(bytes);
            MemorySource elements(integers);
            Decoder element_decoder(elements, Decoder::Mode::Stream, decoder.depth_budget());
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                MELTOVA_MPK_TRY(mpk::decode(element_decoder, out.emplace_back()));
            }
            return {};
        }
        return decoder.invalid_type(marker, "a sequence");
    }
};
