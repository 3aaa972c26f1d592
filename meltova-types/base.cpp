/*
 * Converts text to bases and bases back to text, with parse failures reported as BaseError.
 */
#include "meltova-types/base.hpp"

#include "meltova-types/text_trim.hpp"

namespace meltova::types {

// Empty is the only variant, so every error maps to that text.
std::string_view to_string(BaseError error) {
    switch (error) {
        case BaseError::Empty:
            break;
    }
    return "Empty";
}

// Only one-byte texts are looked up, so "AC" gives N.
Base base_from_text(std::string_view text) noexcept {
    return text.size() == 1 ? base_from_char(text.front()) : Base::N;
}

// For example, " g " trims to "g" and gives G.
Result<Base> parse_base(std::string_view text) {
    const std::string_view trimmed = trim_unicode_whitespace(text);
    if (trimmed.empty()) return Report(std::string(to_string(BaseError::Empty)));
    return base_from_char(trimmed.front());
}

std::string to_string(Base base) { return std::string(1, to_char(base)); }

}  // namespace meltova::types
