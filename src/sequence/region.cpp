#include "sequence/region.hpp"

#include <limits>

#include <fmt/format.h>

namespace meltova::sequence {

std::string to_string(const Region& region) {
    // The 1-based start of the largest 0-based position does not fit 64 bits: print it in full.
    const std::string start = region.start == std::numeric_limits<std::uint64_t>::max()
                                  ? std::string("18446744073709551616")
                                  : fmt::format("{}", region.start + 1);
    return fmt::format("{}:{}-{}", region.contig.view(), start, region.end);
}

Result<OneBasedRegion> to_one_based(const Region& region) {
    if (region.start == std::numeric_limits<std::uint64_t>::max()) {
        return Report("start position overflowed when converting to 1-based");
    }
    // The closed end is end - 1 in 0-based terms; an end of 0 has no such position.
    if (region.end == 0) return Report("end position is too large for the 1-based region type");
    return OneBasedRegion{region.contig, region.start + 1, region.end};
}

std::string debug_string(const Region& region) {
    return fmt::format("Region {{ contig: {}, start: {}, end: {} }}", debug_string(region.contig), region.start,
                       region.end);
}

}  // namespace meltova::sequence
