#pragma once

#include <string_view>

namespace meltova::bam {

// The tags a BAM rewrite adds: `Standard` MM/ML (and SEQ un-converted at the marked bases), `Legacy` XR/XG/XM.
enum class RewriteMode : unsigned char { Standard, Legacy };

// "Standard" or "Legacy".
constexpr std::string_view to_string(RewriteMode mode) noexcept {
    return mode == RewriteMode::Standard ? "Standard" : "Legacy";
}

}  // namespace meltova::bam
