#pragma once

#include <source_location>
#include <string>

#include "utils/report.hpp"

namespace meltova {

// The report of the error number a C library such as htslib left in errno, or `fallback` when it left none.
Report errno_report(std::string fallback, std::source_location location = std::source_location::current());

}  // namespace meltova
