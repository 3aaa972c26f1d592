#include "metrics/filters.hpp"

#include <fmt/format.h>

namespace meltova::metrics {

std::string debug_string(const Filters& filters) {
    std::string ids;
    for (std::size_t i = 0; i < filters.filters.size(); ++i) {
        if (i > 0) ids += ", ";
        ids += sequence::debug_string(filters.filters[i]);
    }
    return fmt::format("Filters {{ other_pos_in_denovo_passes: {}, filters: [{}] }}",
                       filters.other_pos_in_denovo_passes, ids);
}

}  // namespace meltova::metrics
