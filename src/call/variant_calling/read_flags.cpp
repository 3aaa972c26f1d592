/*
 * Handles the two SAM flag-mask options. The text is checked by the validator when the command
 * line is parsed and parsed again in from_matches, both through parse_flags, so the options are
 * stored as strings in the matches.
 */
#include "call/variant_calling/read_flags.hpp"

#include <charconv>
#include <variant>

#include <fmt/format.h>

#include "cli/value_parser.hpp"
#include "main/defaults/option_defaults.hpp"

namespace meltova::variant_calling {

namespace {

std::optional<std::string> flags_error(std::string_view text) {
    auto parsed = parse_flags(text);
    // Follows the validator contract: a message rejects the value, and nullopt accepts it.
    if (!parsed.ok()) return parsed.error().message();
    return std::nullopt;
}

Result<std::uint16_t> flags_option(const cli::Matches& matches, std::string_view id) {
    MELTOVA_TRY_ASSIGN(const std::string text, matches.get<std::string>(id));
    auto parsed = parse_flags(text);
    // Adds the raw text and the option id to the parse_flags message, e.g. "invalid value '0xZ'
    // for 'include_flags': invalid digit found in string".
    if (!parsed.ok()) return Report(fmt::format("invalid value '{}' for '{}': {}", text, id, parsed.error().message()));
    return parsed;
}

}  // namespace

Result<std::uint16_t> parse_flags(std::string_view text) {
    // Only a "0x" or "0X" prefix selects hex, so "F0C" without a prefix goes to the decimal
    // reader.
    if (!text.starts_with("0x") && !text.starts_with("0X")) {
        auto decimal = cli::parse_value<std::uint16_t>(text);
        if (auto* failure = std::get_if<cli::ParseError>(&decimal)) return Report(failure->reason);
        return std::get<std::uint16_t>(decimal);
    }
    std::string_view digits = text.substr(2);
    // This check comes before the '+' step, so "0x" alone gets the empty-string message.
    if (digits.empty()) return Report("cannot parse integer from empty string");
    // from_chars takes no sign, so one '+' is dropped; "0x+F" gives 15, while "0x+" and "0x-1"
    // reach from_chars with the sign and fail.
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '+' && digits[1] != '-') digits.remove_prefix(1);
    std::uint16_t value = 0;
    // "0xF0C" gives 3852; "0x10000" does not fit in 16 bits and gets the range message.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error == std::errc::result_out_of_range) return Report("number too large to fit in target type");
    if (error != std::errc() || end != digits.data() + digits.size()) return Report("invalid digit found in string");
    return value;
}

void ReadFlags::attach(cli::Command& command) {
    command.arg(cli::Arg::option("include_flags")
                    .value_name("INCLUDE_FLAGS")
                    .help("Include reads that match all of these bit-flags")
                    .default_computed(&defaults::include_flags)
                    .validator(flags_error)
                    .heading("Filter Options"));
    command.arg(cli::Arg::option("exclude_flags")
                    .value_name("EXCLUDE_FLAGS")
                    .help("Exclude reads that match any of these bit-flags")
                    .default_computed(&defaults::exclude_flags)
                    .validator(flags_error)
                    .heading("Filter Options"));
}

Result<ReadFlags> ReadFlags::from_matches(const cli::Matches& matches) {
    ReadFlags flags;
    MELTOVA_TRY_ASSIGN(flags.include_flags, flags_option(matches, "include_flags"));
    MELTOVA_TRY_ASSIGN(flags.exclude_flags, flags_option(matches, "exclude_flags"));
    return flags;
}

std::string ReadFlags::debug_string() const {
    return fmt::format("ReadFlags {{ include_flags: {}, exclude_flags: {} }}", include_flags, exclude_flags);
}

}  // namespace meltova::variant_calling
