/*
 * Renders each Number kind as the code written after "Number=" in a header line; reflect's
 * header_line functions call these through a definition's number field. Fixed prints its count in
 * decimal and every other kind prints a fixed code. So fixed(0) and flag both print "0", even
 * though they stay different kinds.
 */
#include "meltova-vcf/field_number.hpp"

namespace meltova::vcf {

std::string InfoFieldNumber::text() const {
    switch (kind_) {
        case Kind::Flag:
            return "0";
        case Kind::Fixed:
            return std::to_string(count_);
        case Kind::PerAltAllele:
            return "A";
        case Kind::PerAllele:
            return "R";
        case Kind::PerGenotype:
            return "G";
        case Kind::Unbounded:
            return ".";
    }
    // Reached only for a value outside the enumeration, which prints the unbounded code.
    return ".";
}

std::string FormatFieldNumber::text() const {
    switch (kind_) {
        case Kind::Flag:
            return "0";
        case Kind::Fixed:
            return std::to_string(count_);
        case Kind::PerAltAllele:
            return "A";
        case Kind::PerAllele:
            return "R";
        case Kind::PerGenotype:
            return "G";
        case Kind::Unbounded:
            return ".";
        case Kind::LocalPerAltAllele:
            return "LA";
        case Kind::LocalPerAllele:
            return "LR";
        case Kind::LocalPerGenotype:
            return "LG";
        case Kind::PerPloidy:
            return "P";
        case Kind::PerBaseModification:
            return "M";
    }
    return ".";
}

}  // namespace meltova::vcf
