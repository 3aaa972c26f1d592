/*
 * Gives each InCpG value its debug text; No, and any value outside the switch, falls through to
 * NoCpg.
 */
#include "metrics/in_cpg.hpp"

namespace meltova::metrics {

std::string_view debug_string(InCpG cpg) noexcept {
    switch (cpg) {
        case InCpG::C:
            return "CpG::C";
        case InCpG::G:
            return "CpG::G";
        case InCpG::No:
            break;
    }
    return "NoCpg";
}

}  // namespace meltova::metrics
