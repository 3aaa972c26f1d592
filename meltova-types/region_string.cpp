/*
 * Parses and prints the region texts users type. `parse_region_string` trims the input, rejects
 * empty and non-ASCII text, and finds where the name ends (the closing brace, or else the last
 * ':'). It then reads an optional start and end with `read_position`; any text left over becomes a
 * `Malformed` error with a caret rendering from `render_parse_error`. `to_string` braces a name
 * only when its bare form would not parse back to the same value.
 */
#include "meltova-types/region_string.hpp"

#include <charconv>

#include <fmt/format.h>

#include "meltova-types/text_trim.hpp"

namespace meltova::types {
namespace {

// A decimal number at `pos`: "0", or 1-9 followed by digits; it must fit in u32 and not be 0. On success `pos`
// moves past it.
std::optional<std::uint32_t> read_position(std::string_view text, std::size_t& pos) {
    std::size_t end = pos;
    if (end >= text.size()) return std::nullopt;
    // A leading '0' ends the number after one digit, so "05" reads as 0 and fails like "0".
    if (text[end] == '0') {
        ++end;
    } else if (text[end] >= '1' && text[end] <= '9') {
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    } else {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [ptr, error] = std::from_chars(text.data() + pos, text.data() + end, value);
    // Values above 4294967295 fail with `result_out_of_range`; on any failure `pos` is left where
    // it was.
    if (error != std::errc() || ptr != text.data() + end || value == 0) return std::nullopt;
    pos = end;
    return value;
}

// The parse error at byte `offset` of `text`, followed by the context lines.
std::string render_parse_error(std::string_view text, std::size_t offset, std::string_view context) {
    if (text.find('\n') == std::string_view::npos) {
        // One line: the text, a caret under byte `offset`, then the context; for "chr1:x" at
        // offset 4 the caret sits under ':'.
        return fmt::format("{}\n{}^\n{}", text, std::string(offset, ' '), context);
    }
    std::size_t line_start = 0;
    std::size_t line = 1;
    // Counts the newlines before `offset` to get the 1-based line number and the start of that
    // line.
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    const std::size_t line_end = std::min(text.find('\n', line_start), text.size());
    const std::size_t column = offset - line_start + 1;
    // Spaces as wide as the line number, so the '|' columns line up.
    const std::string gutter(fmt::formatted_size("{}", line), ' ');
    return fmt::format("parse error at line {}, column {}\n{} |\n{} | {}\n{} | {}^\n{}", line, column, gutter, line,
                       text.substr(line_start, line_end - line_start), gutter, std::string(column - 1, ' '), context);
}

}  // namespace

std::string RegionStringError::to_string() const {
    switch (kind_) {
        case Kind::EmptyInput:
            return "Empty region string";
        case Kind::InvalidAscii:
            return "Invalid ASCII string";
        case Kind::Malformed:
            return "Invalid region string:\n" + rendered_;
        case Kind::StartGreaterThanEnd:
            break;
    }
    return "Start position cannot be greater than end position";
}

std::string RegionStringError::debug_string() const {
    switch (kind_) {
        case Kind::EmptyInput:
            return "EmptyInput";
        case Kind::InvalidAscii:
            return "InvalidAscii";
        case Kind::Malformed:
            return fmt::format("Malformed({:?})", rendered_);
        case Kind::StartGreaterThanEnd:
            break;
    }
    return "StartGreaterThanEnd";
}

std::variant<RegionString, RegionStringError> parse_region_string(std::string_view input) {
    // Text of white space only trims to nothing and counts as empty input.
    const std::string_view text = trim_unicode_whitespace(input);
    if (text.empty()) return RegionStringError::empty_input();
    for (const char c : text) {
        // Any byte at or above 0x80 fails, so the parser sees only ASCII.
        if (static_cast<unsigned char>(c) >= 0x80) return RegionStringError::invalid_ascii();
    }
    // "{name}" holds a name that contains ':' (htslib's form).
    const bool braced = text.front() == '{';
    const std::size_t name_start = braced ? 1 : 0;
    // Without a ':' `rfind` gives npos, clamped to the size, so "chr1" is all name; a brace with
    // no '}' fails at the text's end.
    const std::size_t chromosome_end = braced ? text.find('}') : std::min(text.rfind(':'), text.size());
    if (chromosome_end == std::string_view::npos) {
        return RegionStringError::malformed(render_parse_error(text, text.size(), "expected '}'"));
    }
    // An empty name, as in ":5" or "{}", fails here.
    if (chromosome_end == name_start) {
        return RegionStringError::malformed(
            render_parse_error(text, name_start, "invalid range\nexpected chromosome name"));
    }
    RegionString region(std::string(text.substr(name_start, chromosome_end - name_start)), std::nullopt, std::nullopt);
    std::size_t pos = braced ? chromosome_end + 1 : chromosome_end;
    // If a start or end fails to read, `pos` stays at its ':' or '-', so the check below reports
    // that byte: "chr1:5-" fails at offset 6.
    if (pos < text.size() && text[pos] == ':') {
        std::size_t after = pos + 1;
        if (const auto start = read_position(text, after)) {
            region.start = start;
            pos = after;
            if (pos < text.size() && text[pos] == '-') {
                std::size_t after_end = pos + 1;
                if (const auto end = read_position(text, after_end)) {
                    region.end = end;
                    pos = after_end;
                }
            }
        }
    }
    if (pos != text.size()) return RegionStringError::malformed(render_parse_error(text, pos, ""));
    // Equal ends are allowed: "chr1:5-5" is one base, while "chr1:9-5" fails.
    if (region.start && region.end && *region.end < *region.start) {
        return RegionStringError::start_greater_than_end();
    }
    return region;
}

std::string to_string(const RegionString& region) {
    // Braces keep a name that would not parse back bare: one with ':' or a leading '{', or whitespace at its start,
    // or at its end with no position after it (the ends of a region text are trimmed). A name holding '}' cannot be
    // braced: with a position after it, the last ':' ends it bare.
    const std::string_view name = region.chromosome;
    const auto space = [](std::string_view one) { return trim_unicode_whitespace(one).empty(); };
    // True when the last ':' of the printed text would end the name: the name has no ':', or a
    // start follows and the name contains '}'.
    const bool colon_ends_it =
        name.find(':') == std::string_view::npos || (region.start && name.find('}') != std::string_view::npos);
    // "HLA-A*01:01" is braced, as are " chr" and, with no start, "chr "; "chr " with start 5
    // prints bare as "chr :5".
    const bool bare =
        colon_ends_it && !name.starts_with('{') &&
        (name.empty() || (!space(name.substr(0, 1)) && (region.start || !space(name.substr(name.size() - 1)))));
    std::string out = bare ? region.chromosome : "{" + region.chromosome + "}";
    if (region.start) out += fmt::format(":{}", *region.start);
    if (region.end) out += fmt::format("-{}", *region.end);
    return out;
}

}  // namespace meltova::types
