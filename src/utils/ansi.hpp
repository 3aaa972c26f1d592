/*
 * Named ANSI escape sequences written into terminal output to colour or weight text; `reset`
 * returns the terminal to its plain style after any of the others.
 */
#pragma once

#include <string_view>

// Terminal styles for log lines and reports.
namespace meltova::ansi {

inline constexpr std::string_view reset = "\x1b[0m";
inline constexpr std::string_view bold = "\x1b[1m";
inline constexpr std::string_view dim = "\x1b[2m";
inline constexpr std::string_view red = "\x1b[31m";
inline constexpr std::string_view green = "\x1b[32m";
inline constexpr std::string_view yellow = "\x1b[33m";
inline constexpr std::string_view blue = "\x1b[34m";
inline constexpr std::string_view magenta = "\x1b[35m";
inline constexpr std::string_view cyan = "\x1b[36m";
inline constexpr std::string_view bright_red = "\x1b[91m";

}  // namespace meltova::ansi
