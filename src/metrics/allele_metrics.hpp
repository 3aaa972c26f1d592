#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "meltova-types/base.hpp"
#include "meltova-types/by_strand.hpp"
#include "meltova-types/codec/codec.hpp"
#include "meltova-types/probability.hpp"
#include "meltova-types/rms.hpp"

namespace meltova::metrics {

// Whether an allele would create a CpG the reference does not have: it is a C before a reference G, or a G after
// a reference C. Serialised by name.
enum class FormsDenovo : std::uint8_t { No, ThisBecomesC, ThisBecomesG };

std::string_view debug_string(FormsDenovo denovo) noexcept;

// The metrics of one base at a position, over the reads that show it. Qualities and lengths are root mean
// squares; `position_in_read` is that of each read's offset divided by its read length; `allele_frequency` is
// `depth` over the position's depth. The `ByStrand` values carry the allele's base, or N in the all-zero metrics of
// an allele that no read shows.
//
// Thread safety: a value type.
struct AlleleMetrics {
    types::Base base = types::Base::N;
    std::uint32_t depth = 0;
    types::RootMeanSquare baseq;
    types::RootMeanSquare mapq;
    types::ByStrand<std::uint32_t> strand_count;
    types::ByStrand<types::RootMeanSquare> baseq_s;
    types::ByStrand<types::RootMeanSquare> mapq_s;
    types::RootMeanSquare num_aligned_bases;
    types::RootMeanSquare num_indels;
    types::RootMeanSquare position_in_read;
    types::Probability allele_frequency;
    FormsDenovo denovo = FormsDenovo::No;

    friend bool operator==(const AlleleMetrics&, const AlleleMetrics&) = default;
};

// "AlleleMetrics { base: C, depth: 6, baseq: RMS(30.00), ... denovo: No }".
std::string debug_string(const AlleleMetrics& metrics);

}  // namespace meltova::metrics

template <>
struct meltova::mpk::Codec<meltova::metrics::FormsDenovo> {
    static constexpr std::array<std::string_view, 3> variants = {"No", "ThisBecomesC", "ThisBecomesG"};
    static constexpr std::size_t to_index(meltova::metrics::FormsDenovo denovo) noexcept {
        return static_cast<std::size_t>(denovo);
    }
    static constexpr meltova::metrics::FormsDenovo from_index(std::size_t index) noexcept {
        return static_cast<meltova::metrics::FormsDenovo>(index);
    }
};

template <>
struct meltova::mpk::Codec<meltova::metrics::AlleleMetrics> {
    using T = meltova::metrics::AlleleMetrics;
    static constexpr std::string_view expecting = "struct AlleleMetrics";
    static constexpr auto fields = std::make_tuple(
        mpk::field("base", &T::base), mpk::field("depth", &T::depth), mpk::field("baseq", &T::baseq),
        mpk::field("mapq", &T::mapq), mpk::field("strand_count", &T::strand_count), mpk::field("baseq_s", &T::baseq_s),
        mpk::field("mapq_s", &T::mapq_s), mpk::field("num_aligned_bases", &T::num_aligned_bases),
        mpk::field("num_indels", &T::num_indels), mpk::field("position_in_read", &T::position_in_read),
        mpk::field("allele_frequency", &T::allele_frequency), mpk::field("denovo", &T::denovo));
};
