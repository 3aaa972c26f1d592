/*
 * Formats a VCF header contig for debugging, its name through the sequence library's debug form.
 */
#include "meltova-vcf/contig.hpp"

#include <fmt/format.h>

namespace meltova::vcf {

std::string debug_string(const Contig& contig) {
    return fmt::format("Contig {{ name: {}, length: {} }}", sequence::debug_string(contig.name), contig.length);
}

}  // namespace meltova::vcf
