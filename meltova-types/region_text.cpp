#include "meltova-types/region_text.hpp"

#include <fmt/format.h>

#include "meltova-types/region_check.hpp"
#include "meltova-types/text_trim.hpp"

namespace meltova::types {

namespace {

// As the parser words a refused option value.
std::string invalid_option_value(std::string_view text, std::string_view option, std::string_view why) {
    return fmt::format("invalid value '{}' for '{}': {}", text, option, why);
}

}  // namespace

std::variant<RegionText, RegionStringError> RegionText::parse(std::string_view input, std::string_view option) {
    const std::string_view text = trim_unicode_whitespace(input);
    auto parsed = parse_region_string(text);
    if (auto* failure = std::get_if<RegionStringError>(&parsed)) {
        // An empty or non-ASCII text names nothing, and htslib reads a text that starts with a brace as a braced name
        // only; any other text may still be a sequence's whole name.
        using Kind = RegionStringError::Kind;
        const bool names_nothing = failure->kind() == Kind::EmptyInput || failure->kind() == Kind::InvalidAscii;
        if (names_nothing || text.front() == '{') return std::move(*failure);
        return RegionText(std::string(text), invalid_option_value(input, option, failure->to_string()));
    }
    return RegionText(std::string(text), std::get<RegionString>(std::move(parsed)));
}

Result<RegionString> RegionText::resolve(const std::function<bool(const std::string&)>& is_name) const {
    if (!text_.starts_with('{') && is_name(text_)) {
        // Only a tail after the last colon that is a valid range makes the text a range too (`chr1:0` is no range).
        const auto* range = std::get_if<RegionString>(&read_);
        if (range != nullptr && range->start && is_name(range->chromosome)) {
            const std::string& prefix = range->chromosome;
            return Report(
                       fmt::format("Region `{}` is ambiguous: it is the name of a sequence, and `{}` is a sequence too",
                                   text_, prefix))
                .suggestion(fmt::format("Write `{{{}}}` for the sequence `{}`, or `{{{}}}{}` for a range of `{}`",
                                        text_, text_, prefix, text_.substr(prefix.size()), prefix));
        }
        return RegionString(text_, std::nullopt, std::nullopt);
    }
    if (const auto* refusal = std::get_if<std::string>(&read_)) {
        return Report(*refusal).with_kind(Report::Kind::CommandLine);
    }
    return std::get<RegionString>(read_);
}

std::optional<std::string> region_text_error(std::string_view text) {
    auto parsed = RegionText::parse(text, {});
    if (const auto* failure = std::get_if<RegionStringError>(&parsed)) return failure->to_string();
    return std::nullopt;
}

std::optional<std::string> region_string_error(std::string_view text) {
    auto parsed = parse_region_string(text);
    if (const auto* failure = std::get_if<RegionStringError>(&parsed)) return failure->to_string();
    return std::nullopt;
}

Result<RegionText> region_option_value(std::string_view text, std::string_view option) {
    auto parsed = RegionText::parse(text, option);
    if (const auto* failure = std::get_if<RegionStringError>(&parsed)) {
        return Report(invalid_option_value(text, option, failure->to_string()));
    }
    return std::get<RegionText>(std::move(parsed));
}

}  // namespace meltova::types
