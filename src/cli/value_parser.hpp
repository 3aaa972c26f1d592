#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace meltova::cli {

// Typed reading of command-line values, shared by the parser's checks and the typed getters of `Matches`.
//
// Accepted forms: bool "true"/"false"; integers in decimal with an optional sign; floating-point numbers in decimal
// or scientific notation, "inf" and "nan"; strings as they are. The whole text must be used.
//
// Why a text does not read as the asked type, e.g. "invalid digit found in string".
struct ParseError {
    std::string reason;
};

template <class T>
std::variant<T, ParseError> parse_value(std::string_view text);

// The reason `text` does not read as a T, or nothing.
template <class T>
std::optional<std::string> parse_error(std::string_view text) {
    auto parsed = parse_value<T>(text);
    if (auto* failure = std::get_if<ParseError>(&parsed)) return std::move(failure->reason);
    return std::nullopt;
}

namespace detail {

inline std::string_view strip_plus(std::string_view text) {
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    return text;
}

}  // namespace detail

template <class T>
std::variant<T, ParseError> parse_value(std::string_view text) {
    if constexpr (std::same_as<T, std::string>) {
        return std::string(text);
    } else if constexpr (std::same_as<T, bool>) {
        if (text == "true") return true;
        if (text == "false") return false;
        return ParseError{"provided string was not `true` or `false`"};
    } else if constexpr (std::integral<T>) {
        if (text.empty()) return ParseError{"cannot parse integer from empty string"};
        const std::string_view digits = detail::strip_plus(text);
        T value{};
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error == std::errc::result_out_of_range) {
            return ParseError{digits.front() == '-' ? "number too small to fit in target type"
                                                    : "number too large to fit in target type"};
        }
        if (error != std::errc() || end != digits.data() + digits.size()) {
            return ParseError{"invalid digit found in string"};
        }
        return value;
    } else if constexpr (std::floating_point<T>) {
        if (text.empty()) return ParseError{"cannot parse float from empty string"};
        const std::string_view digits = detail::strip_plus(text);
        T value{};
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error == std::errc::invalid_argument || end != digits.data() + digits.size()) {
            return ParseError{"invalid float literal"};
        }
        if (error == std::errc::result_out_of_range) return ParseError{"number out of range"};
        return value;
    } else {
        static_assert(sizeof(T) == 0, "no command-line reading for this type");
    }
}

}  // namespace meltova::cli
