/*
 * Renders floating-point defaults with std::to_chars and no precision argument, which gives the
 * shortest decimal text that reads back as the same value.
 */
#include "cli/computed_default.hpp"

#include <array>
#include <charconv>

namespace meltova::cli {

namespace {

template <class T>
std::string shortest(T value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

}  // namespace

std::string render_default(double value) { return shortest(value); }
std::string render_default(float value) { return shortest(value); }

}  // namespace meltova::cli
