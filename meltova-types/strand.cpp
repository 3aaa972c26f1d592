/*
 * Gives the display name of a strand, with Unknown shown as "NA".
 */
#include "meltova-types/strand.hpp"

namespace meltova::types {

std::string_view to_string(Strand strand) noexcept {
    switch (strand) {
        case Strand::OT:
            return "OT";
        case Strand::OB:
            return "OB";
        // Unknown, and any value outside the enumerators, reaches the NA return below.
        case Strand::Unknown:
            break;
    }
    return "NA";
}

}  // namespace meltova::types
