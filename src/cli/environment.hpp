#pragma once

#include <functional>
#include <optional>
#include <string>

namespace meltova::cli {

// Reads an environment variable: its value when it is set (possibly empty), else nothing.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The process environment.
EnvLookup process_environment();

}  // namespace meltova::cli
