/*
 * Helpers for the wire tests. encoded() turns a value into its mpk bytes, and decode_error()
 * decodes bytes as a type and keeps only the error text. run_python() hands bytes to a Python
 * program, so a second msgpack reader can check the encoding.
 */
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "meltova-types/codec/codec.hpp"

namespace grovekit::testing {

template <class T>
std::vector<std::uint8_t> encoded(const T& value) {
    meltova::mpk::Encoder encoder;
    meltova::mpk::encode(encoder, value);
    // The bytes are copied out, so the result outlives the encoder.
    return {encoder.bytes().begin(), encoder.bytes().end()};
}

// The decoding error text, or "" when the bytes decode.
template <class T>
std::string decode_error(std::span<const std::uint8_t> bytes) {
    const auto decoded = meltova::mpk::decode_bytes<T>(bytes);
    return decoded.ok() ? std::string() : decoded.error().message();
}

// Runs a Python program (with the msgpack module) on bytes written to a temporary file, passed as argv[1], and
// returns what it prints.
inline std::string run_python(const std::string& program, std::span<const std::uint8_t> bytes) {
    const std::string pattern = (std::filesystem::temp_directory_path() / "grovekit-test-XXXXXX").string();
    std::string path = pattern;
    // mkstemp fills in the XXXXXX in place and creates the file, so each call gives a new unique
    // name; the descriptor is closed and the file reopened as a stream.
    const int fd = mkstemp(path.data());
    if (fd < 0) return "cannot create a temporary file";
    close(fd);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::string script = pattern;
    const int script_fd = mkstemp(script.data());
    if (script_fd < 0) return "cannot create a temporary file";
    close(script_fd);
    std::ofstream(script) << program;
    // stderr is merged into the output, so a Python error appears in the returned text and fails
    // the caller's comparison.
    const std::string command = std::string("/usr/bin/python3 ") + script + " " + path + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
        pclose(pipe);
    }
    // Both temporary files are removed whether or not the pipe opened.
    std::remove(path.c_str());
    std::remove(script.c_str());
    return output;
}

}  // namespace grovekit::testing
