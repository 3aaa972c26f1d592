#pragma once

#include <string>
#include <string_view>

namespace meltova::mbias {

// The bytes as UTF-8 text: each maximal invalid sequence becomes one U+FFFD, valid text passes unchanged.
std::string lossy_utf8(std::string_view bytes);

}  // namespace meltova::mbias
