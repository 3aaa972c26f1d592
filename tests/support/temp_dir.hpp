#pragma once

#include <filesystem>
#include <string_view>

namespace meltova::test_support {

// A fresh directory under the system temporary directory, removed with its content at the end of the scope.
// Thread safety: one object per test; distinct objects never share a directory.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

}  // namespace meltova::test_support
