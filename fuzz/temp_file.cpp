/*
 * Gives a fuzz target one per-process scratch path under /dev/shm, or the temporary directory when
 * /dev/shm is absent; write replaces the whole file each time, and destruction deletes it.
 */
#include "temp_file.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace meltova::fuzz {

TempFile::TempFile(const std::string& suffix) {
    std::error_code error;
    const std::filesystem::path directory =
        std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
    // The process id keeps parallel fuzzing processes apart, but two TempFiles with one suffix in
    // one process share a path.
    path_ = (directory / ("meltova-fuzz-" + std::to_string(::getpid()) + suffix)).string();
}

TempFile::~TempFile() { std::remove(path_.c_str()); }

void TempFile::write(const std::uint8_t* data, std::size_t size) const {
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    if (file == nullptr) std::abort();
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) std::abort();
}

}  // namespace meltova::fuzz
