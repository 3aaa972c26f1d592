/*
 * Formats a contig for debug output, with its name in ShortString's debug form.
 */
#include "sequence/contig.hpp"

#include <fmt/format.h>

namespace meltova::sequence {

std::string debug_string(const Contig& contig) {
    return fmt::format("Contig {{ name: {}, length: {} }}", debug_string(contig.name), contig.length);
}

}  // namespace meltova::sequence
