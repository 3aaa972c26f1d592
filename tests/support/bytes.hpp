#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace meltova::test_support {

using Bytes = std::vector<std::uint8_t>;

// "cb 40 00": bytes from hex pairs; anything but hex digits separates.
Bytes from_hex(std::string_view text);

// Lower-case hex pairs separated by single spaces: "cb 40 00".
std::string to_hex(std::span<const std::uint8_t> bytes);

// The characters of a text as bytes.
Bytes text_bytes(std::string_view text);

// The parts one after the other.
Bytes concat(std::initializer_list<Bytes> parts);

}  // namespace meltova::test_support
