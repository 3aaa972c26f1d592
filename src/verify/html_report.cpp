/*
 * Builds the self-contained HTML report. It serializes the report to compact JSON, escapes it for
 * a script element, and splices it into the compiled-in template at each placeholder.
 */
#include "verify/html_report.hpp"

#include "verify/report_json.hpp"

namespace meltova::verify {

namespace {
constexpr std::string_view kPlaceholder = "{{DATA}}";
}  // namespace

std::string script_safe(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    for (const char c : json) {
        if (c == '<') {
            out += "\\u003c";
        } else {
            out += c;
        }
    }
    return out;
}

Result<std::string> html_page(const VerifyReport& report) {
    auto json = report_json(report, JsonStyle::Compact);
    if (!json.ok()) return std::move(json).error().context("Failed to serialize report for HTML");
    const std::string data = script_safe(*json);
    const std::string_view page = html_template();
    std::string out;
    out.reserve(page.size() + data.size());
    std::size_t from = 0;
    // Every placeholder is replaced, not only the first. Text between and after them is copied as
    // is, and a template without a placeholder comes out unchanged.
    for (std::size_t at = page.find(kPlaceholder); at != std::string_view::npos; at = page.find(kPlaceholder, from)) {
        out.append(page.substr(from, at - from));
        out += data;
        from = at + kPlaceholder.size();
    }
    out.append(page.substr(from));
    return out;
}

}  // namespace meltova::verify
