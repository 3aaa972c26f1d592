/*
 * Gives a pileup its index into the segment's reference bases and its debug text. `idx` subtracts
 * the chunk's start from `pos` and fails rather than wrapping when `pos` lies before it.
 */
#include "call/pileup/pileup.hpp"

#include <fmt/format.h>

namespace meltova::pileup {

Result<std::size_t> Pileup::idx() const {
    if (pos < region.region.start) {
        return Report(fmt::format("Position {} is not in segment {}", pos, sequence::to_string(region.region)));
    }
    return static_cast<std::size_t>(pos - region.region.start);
}

std::string debug_string(const Pileup& pileup) {
    return fmt::format("Pileup {{ region: {}, context: {}, pos: {}, reads: {}, reference_base: {} }}",
                       sequence::debug_string(pileup.region), pileup.context.debug_string(), pileup.pos,
                       debug_string(pileup.reads), types::to_char(pileup.reference_base));
}

}  // namespace meltova::pileup
