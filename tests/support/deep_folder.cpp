#include "support/deep_folder.hpp"

#include <string>

namespace meltova::test_support {

std::filesystem::path make_deep_folder(const std::filesystem::path& base, std::size_t length) {
    // Each folder adds a separator and its name: as few folders as names of at most 255 bytes allow, sharing the
    // bytes evenly.
    const std::size_t total = length - base.native().size();
    const std::size_t folders = (total + 255) / 256;
    std::filesystem::path folder = base;
    for (std::size_t index = 0; index < folders; ++index) {
        const std::size_t bytes = total / folders + (index < total % folders ? 1 : 0);
        folder /= std::string(bytes - 1, static_cast<char>('a' + index % 26));
        std::filesystem::create_directory(folder);
    }
    return folder;
}

}  // namespace meltova::test_support
