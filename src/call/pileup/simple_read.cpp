/*
 * Formats pileup reads and their positions in the read as one-line debug strings, with the
 * position's string nested inside the read's.
 */
#include "call/pileup/simple_read.hpp"

#include <fmt/format.h>

namespace meltova::pileup {

std::string debug_string(const PositionInRead& position) {
    return fmt::format("PositionInRead {{ pos: {}, read_length: {} }}", position.pos, position.read_length);
}

std::string debug_string(const SimpleRead& read) {
    // The base prints as a single character. The strand prints as the codec variant name found at
    // the strand's codec index, so both tables must stay in step.
    return fmt::format(
        "SimpleRead {{ base: {}, qual: {}, mapq: {}, strand: {}, reverse: {}, second: {}, position: {}, "
        "matching_bases: {}, indels: {} }}",
        types::to_char(read.base), read.qual, read.mapq,
        mpk::Codec<types::Strand>::variants[mpk::Codec<types::Strand>::to_index(read.strand)], read.reverse,
        read.second, debug_string(read.position), read.matching_bases, read.indels);
}

}  // namespace meltova::pileup
