#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "support/bytes.hpp"

namespace meltova::test_support {

// The whole content of a file, as text or as bytes; empty when the file cannot be read.
std::string read_file(const std::filesystem::path& path);
Bytes read_bytes(const std::filesystem::path& path);

// Creates or replaces a file with exactly the given text or bytes.
void write_file(const std::filesystem::path& path, std::string_view text);
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace meltova::test_support
