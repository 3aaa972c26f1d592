/*
 * Makes a unique temporary directory with mkdtemp and removes its whole tree on destruction.
 */
#include "support/temp_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace meltova::test_support {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "meltova-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX inside `pattern`'s own buffer, so afterwards `pattern` holds the
    // created path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "cannot create a directory from " + pattern);
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace meltova::test_support
