#pragma once

#include <string>
#include <string_view>

#include "utils/result.hpp"
#include "verify/verify_report.hpp"

namespace meltova::verify {

// The page template, compiled in: one self-contained HTML document whose script draws everything from the data
// constant that replaces its one "{{DATA}}" placeholder.
std::string_view html_template();

// JSON text safe inside a script element: every "<" becomes "\u003c" (it can only stand inside a string), so no
// "</script>" or "<!--" in the data can end or change the element.
std::string script_safe(std::string_view json);

// The page for a report: its compact JSON, made script-safe, in place of the placeholder.
Result<std::string> html_page(const VerifyReport& report);

}  // namespace meltova::verify
