#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/wait.h>

#include "meltova-types/codec/codec.hpp"
#include "metrics/pileup_metrics.hpp"

namespace meltova::record_test {

using Bytes = std::vector<std::uint8_t>;

// "cb 40 00": bytes from hex pairs; anything but hex digits separates.
inline Bytes from_hex(std::string_view text) {
    Bytes out;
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
        if (i > 0) out += ' ';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

inline Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One value in the encoder's canonical form.
template <class T>
Bytes enc(const T& value, mpk::Encoder::StructForm form = mpk::Encoder::StructForm::Array) {
    mpk::Encoder encoder(form);
    mpk::encode(encoder, value);
    return Bytes(encoder.bytes().begin(), encoder.bytes().end());
}

inline Bytes str(std::string_view text) {
    mpk::Encoder encoder;
    encoder.write_str(text);
    return Bytes(encoder.bytes().begin(), encoder.bytes().end());
}

// An array (fixarray headers only: the hand-made values here are small) of already encoded elements.
inline Bytes array_of(std::initializer_list<Bytes> elements) {
    Bytes out{static_cast<std::uint8_t>(0x90 + elements.size())};
    for (const auto& e : elements) out.insert(out.end(), e.begin(), e.end());
    return out;
}

// A map of str keys to already encoded values.
inline Bytes map_of(std::initializer_list<std::pair<std::string_view, Bytes>> pairs) {
    Bytes out{static_cast<std::uint8_t>(0x80 + pairs.size())};
    for (const auto& [key, value] : pairs) {
        const Bytes k = str(key);
        out.insert(out.end(), k.begin(), k.end());
        out.insert(out.end(), value.begin(), value.end());
    }
    return out;
}

// A value decoded as a structure's embedded fields are: from a buffered value.
template <class T>
mpk::DecodeStatus decode_content(const Bytes& bytes, T& out) {
    mpk::MemorySource source(bytes);
    mpk::Decoder decoder(source, mpk::Decoder::Mode::Content);
    return mpk::decode(decoder, out);
}

// The error message of decoding `bytes` as T from the stream, or "ok".
template <class T>
std::string stream_error(const Bytes& bytes) {
    auto result = mpk::decode_bytes<T>(bytes);
    return result.ok() ? std::string("ok") : result.error().message();
}

template <class T>
std::string content_error(const Bytes& bytes) {
    T value{};
    mpk::DecodeStatus status = decode_content(bytes, value);
    return status.ok() ? std::string("ok") : status.error().message();
}

struct CommandResult {
    int status = -1;
    std::string output;  // standard output only
};

// Runs a shell command and captures its standard output.
inline CommandResult run_command(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Runs a Python program (given as text) under the system interpreter with `input` on its standard input; the
// program's standard output comes back.
CommandResult run_python(const std::string& program, const std::string& input);

// The record whose bytes are committed in golden_record.hex: two alleles, a genotype, a methylation call, filters
// and tags.
metrics::PileupMetrics golden_record();

}  // namespace meltova::record_test
