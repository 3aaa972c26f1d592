/*
 * Test helpers for codec tests. They turn hex text into bytes and back, join byte vectors, and
 * create a temporary directory that is removed when its scope ends. They also read and write whole
 * files as raw bytes, and run a shell command to capture its combined output and exit status.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>

namespace meltova::codec_test {

using Bytes = std::vector<std::uint8_t>;

// "cb 40 00": bytes from hex pairs; anything but hex digits separates.
inline Bytes from_hex(std::string_view text) {
    Bytes out;
    // high holds the first digit of a pending pair, or -1 when none is pending. A pair may span
    // skipped characters, so "c b" gives 0xcb, and a lone trailing digit is dropped.
    int high = -1;
    for (const char c : text) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Writes lowercase pairs separated by single spaces, so {0xcb, 0x40} becomes "cb 40",
        // which from_hex reads back to the same bytes.
        if (i > 0) out += ' ';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// A hex text with str bytes spliced in: hex("81 a6", "Header") style helpers are clearer as text + bytes.
inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A fresh directory under the system temporary directory, removed with its content at the end of the scope.
class TempDir {
  public:
    TempDir() {
        std::random_device seed;
        // The directory name ends in a number from random_device.
        path_ = std::filesystem::temp_directory_path() / ("meltova-types-test-" + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // Uses the error_code overload, so a failed removal is ignored instead of throwing from
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Copying is deleted so that only one object removes the directory.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path file(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // Binary mode writes the bytes unchanged.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and standard error
};

inline CommandResult run_command(const std::string& command) {
    CommandResult result;
    // Appending 2>&1 routes standard error into the same pipe. If popen fails, status stays -1 and
    // the output stays empty.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // status is -1 unless the command exited normally, for example when a signal ended it.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace meltova::codec_test
