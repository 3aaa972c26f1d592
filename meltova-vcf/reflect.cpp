/*
 * Renders FILTER, INFO and FORMAT definitions as VCF header lines with fmt, taking the Number code
 * from the definition's number.text().
 */
#include "meltova-vcf/reflect.hpp"

#include <fmt/format.h>

namespace meltova::vcf::reflect {

std::string header_line(const Filter& filter) {
    // Only the FILTER line ends in a newline; the INFO and FORMAT lines do not.
    return fmt::format("##FILTER=<ID={},Description=\"{}\">\n", filter.name(), filter.description);
}

std::string header_line(const Info& info) {
    return fmt::format("##INFO=<ID={},Number={},Type={},Description=\"{}\">", info.name(), info.number.text(),
                       info.type, info.description);
}

std::string header_line(const Format& format) {
    return fmt::format("##FORMAT=<ID={},Number={},Type={},Description=\"{}\">", format.name(), format.number.text(),
                       format.type, format.description);
}

}  // namespace meltova::vcf::reflect
