#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace meltova::fuzz {

// A per-process file name in memory-backed storage (/dev/shm when present, else the temporary directory), for
// inputs that htslib reads only from files. The file is removed on destruction.
class TempFile {
  public:
    explicit TempFile(const std::string& suffix);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const noexcept { return path_; }
    // Replaces the file's content; aborts when it cannot be written.
    void write(const std::uint8_t* data, std::size_t size) const;

  private:
    std::string path_;
};

}  // namespace meltova::fuzz
