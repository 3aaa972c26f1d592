/*
 * Reads and writes whole files in binary mode so bytes pass unchanged; a file that cannot be
 * opened reads as empty because the stream yields no characters.
 */
#include "support/files.hpp"

#include <fstream>
#include <iterator>

namespace meltova::test_support {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator takes raw characters up to end of file without skipping whitespace.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, std::string_view text) {
    // ofstream truncates an existing file, so the old content never survives.
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    // The bytes are written as chars; the count is the span's size.
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace meltova::test_support
