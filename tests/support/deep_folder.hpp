#pragma once

#include <cstddef>
#include <filesystem>

namespace meltova::test_support {

// Makes folders nested under the existing folder `base`, none with a name longer than 255 bytes, so that the path of
// the innermost one has exactly `length` bytes, and gives that path. `length` exceeds the length of `base` by at
// least 2. The folders go with `base`.
std::filesystem::path make_deep_folder(const std::filesystem::path& base, std::size_t length);

}  // namespace meltova::test_support
