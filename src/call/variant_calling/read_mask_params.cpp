/*
 * Parses per-strand read-end masks from "r1_start,r1_end,r2_start,r2_end" text and decides for
 * each base whether a mask drops it. As with the flag options, the text is validated when the
 * command line is parsed and read again in from_matches. keeps picks the read-1 or read-2 mask
 * from strand and orientation, then measures the base's distance from the read's 5' and 3' ends.
 */
#include "call/variant_calling/read_mask_params.hpp"

#include <array>
#include <cstddef>

#include <fmt/format.h>

#include "cli/value_parser.hpp"
#include "meltova-types/text_trim.hpp"

namespace meltova::variant_calling {

namespace {

std::optional<std::string> mask_error(std::string_view text) {
    auto parsed = ReadMaskSetting::parse(text);
    // Returns the error's fixed message, so the validator rejects the text with it.
    if (auto* failure = std::get_if<ParseMaskError>(&parsed)) return failure->to_string();
    return std::nullopt;
}

Result<ReadMaskSetting> mask_option(const cli::Matches& matches, std::string_view id) {
    MELTOVA_TRY_ASSIGN(const std::string text, matches.get<std::string>(id));
    auto parsed = ReadMaskSetting::parse(text);
    if (auto* failure = std::get_if<ParseMaskError>(&parsed)) {
        // Uses the same wording as the flag options: the raw text, the option id, then the
        // ParseMaskError message.
        return Report(fmt::format("invalid value '{}' for '{}': {}", text, id, failure->to_string()));
    }
    return std::get<ReadMaskSetting>(parsed);
}

std::string long_help(std::string_view strand) {
    return fmt::format(
        "For {} reads, exclude `[r1_start, r1_end, r2_start, r2_end]` bases from counting.\n\nThe coordinates are "
        "relative to the read, so start is the distance from the 5' of the read, the end is the distance to the 3', "
        "irrespective of which way around the read aligns to the reference.\n\nAlso note that the distance is "
        "relative to read length, not alignment length, so soft-clipped bases count, too!",
        strand);
}

std::string debug_mask(const ReadMask& mask) {
    return fmt::format("ReadMask {{ from_start: {}, from_end: {} }}", mask.from_start, mask.from_end);
}

std::string debug_setting(const ReadMaskSetting& setting) {
    return fmt::format("ReadMaskSetting {{ r1: {}, r2: {} }}", debug_mask(setting.r1), debug_mask(setting.r2));
}

}  // namespace

std::string ParseMaskError::to_string() const {
    // Only the kind picks the message; int_error is not part of it.
    return kind == Kind::ParseIntError ? "Failed to parse read mask integer"
                                       : "Invalid read mask format, expected four comma-separated integers";
}

std::variant<ReadMaskSetting, ParseMaskError> ReadMaskSetting::parse(std::string_view text) {
    text = types::trim_unicode_whitespace(text);
    std::array<std::uint32_t, 4> numbers{};
    std::size_t count = 0;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view piece = text.substr(0, comma);
        // Each piece is the text up to the next comma, or the rest of the text on the last pass.
        auto number = cli::parse_value<std::uint32_t>(piece);
        // A bad number takes precedence over a wrong count, so "1,x,3" reports ParseIntError, not
        // InvalidFormat.
        if (auto* failure = std::get_if<cli::ParseError>(&number)) {
            return ParseMaskError{ParseMaskError::Kind::ParseIntError, std::move(failure->reason)};
        }
        // Counting continues past four without storing, so "1,2,3,4,5" ends with count 5 and fails
        // as InvalidFormat.
        if (count < numbers.size()) numbers[count] = std::get<std::uint32_t>(number);
        ++count;
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (count != numbers.size()) return ParseMaskError{ParseMaskError::Kind::InvalidFormat, {}};
    // For example, "5,0,0,3" gives r1 {5, 0} and r2 {0, 3}.
    return ReadMaskSetting{{numbers[0], numbers[1]}, {numbers[2], numbers[3]}};
}

bool ReadMaskParams::keeps(types::Strand strand, bool reverse, std::uint32_t pos,
                           std::uint32_t read_length) const noexcept {
    const ReadMask* mask = nullptr;
    switch (strand) {
        case types::Strand::OT:
            mask = reverse ? &n_ot.r2 : &n_ot.r1;
            break;
        case types::Strand::OB:
            mask = reverse ? &n_ob.r1 : &n_ob.r2;
            break;
        case types::Strand::Unknown:
            return true;
    }
    // This also rejects every base of an empty read and keeps the subtractions below from
    // wrapping.
    if (pos >= read_length) return false;
    // A reverse read's stored offset counts from its 3' end, so it is flipped: length 100 and pos
    // 97 give from_5 2 and to_3 97, which a from_start of 5 masks.
    const std::uint64_t from_5 = reverse ? std::uint64_t{read_length} - 1 - pos : pos;
    const std::uint64_t to_3 = std::uint64_t{read_length} - 1 - from_5;
    // Both ends must clear their mask; a mask of 0 keeps every in-range base.
    return from_5 >= mask->from_start && to_3 >= mask->from_end;
}

void ReadMaskParams::attach(cli::Command& command) {
    // The default 0,0,0,0 masks nothing on either read.
    command.arg(cli::Arg::option("n_ot")
                    .long_name("nOT")
                    .value_name("N_OT")
                    .help("For OT reads, exclude `[r1_start, r1_end, r2_start, r2_end]` bases from counting")
                    .long_help(long_help("OT"))
                    .default_value("0,0,0,0")
                    .validator(mask_error)
                    .heading("Filter Options"));
    command.arg(cli::Arg::option("n_ob")
                    .long_name("nOB")
                    .value_name("N_OB")
                    .help("For OB reads, exclude `[r1_start, r1_end, r2_start, r2_end]` bases from counting")
                    .long_help(long_help("OB"))
                    .default_value("0,0,0,0")
                    .validator(mask_error)
                    .heading("Filter Options"));
}

Result<ReadMaskParams> ReadMaskParams::from_matches(const cli::Matches& matches) {
    ReadMaskParams params;
    MELTOVA_TRY_ASSIGN(params.n_ot, mask_option(matches, "n_ot"));
    MELTOVA_TRY_ASSIGN(params.n_ob, mask_option(matches, "n_ob"));
    return params;
}

std::string ReadMaskParams::debug_string() const {
    return fmt::format("ReadMaskParams {{ n_ot: {}, n_ob: {} }}", debug_setting(n_ot), debug_setting(n_ob));
}

}  // namespace meltova::variant_calling
