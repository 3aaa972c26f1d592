#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "meltova-types/codec/codec.hpp"
#include "metrics/pileup_metrics.hpp"
#include "support/bytes.hpp"
#include "support/command.hpp"

namespace meltova::record_test {

// The shared byte and command helpers, under the names these tests use.
using test_support::Bytes;
using test_support::CommandResult;
using test_support::concat;
using test_support::from_hex;
using test_support::text_bytes;
using test_support::to_hex;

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

// Runs a Python program (given as text) under the system interpreter with `input` on its standard input; the
// program's standard output comes back.
CommandResult run_python(const std::string& program, const std::string& input);

// The record whose bytes are committed in golden_record.hex: two alleles, a genotype, a methylation call, filters
// and tags.
metrics::PileupMetrics golden_record();

}  // namespace meltova::record_test
