#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace meltova::types {

// Why a region text could not be parsed.
//
// Thread safety: a value type.
class RegionStringError {
  public:
    enum class Kind : std::uint8_t { EmptyInput, InvalidAscii, Malformed, StartGreaterThanEnd };

    static RegionStringError empty_input() { return RegionStringError(Kind::EmptyInput, {}); }
    static RegionStringError invalid_ascii() { return RegionStringError(Kind::InvalidAscii, {}); }
    // `rendered`: the parse error shown under the text (the caret rendering).
    static RegionStringError malformed(std::string rendered) {
        return RegionStringError(Kind::Malformed, std::move(rendered));
    }
    static RegionStringError start_greater_than_end() { return RegionStringError(Kind::StartGreaterThanEnd, {}); }

    Kind kind() const noexcept { return kind_; }
    const std::string& rendered() const noexcept { return rendered_; }
    // "Empty region string", "Invalid ASCII string", "Invalid region string:\n{rendered}",
    // "Start position cannot be greater than end position".
    std::string to_string() const;
    // The variant name: "EmptyInput", "InvalidAscii", "Malformed(...)", "StartGreaterThanEnd".
    std::string debug_string() const;

  private:
    RegionStringError(Kind kind, std::string rendered) : kind_(kind), rendered_(std::move(rendered)) {}

    Kind kind_;
    std::string rendered_;
};

// A region as the user types it: "chr", "chr:start" or "chr:start-end", 1-based with the end inclusive. The name
// ends at the text's last ':', or is written in braces ("{HLA-A*01:01}:1-100"), as htslib has it.
// `start` and `end` are never 0; `end` is present only with `start`, and is never below it.
//
// Thread safety: a value type.
struct RegionString {
    std::string chromosome;
    std::optional<std::uint32_t> start;
    std::optional<std::uint32_t> end;

    RegionString() = default;
    RegionString(std::string chromosome, std::optional<std::uint32_t> start, std::optional<std::uint32_t> end)
        : chromosome(std::move(chromosome)), start(start), end(end) {}
    friend bool operator==(const RegionString&, const RegionString&) = default;
};

// Parses the text after trimming Unicode white space at both ends.
std::variant<RegionString, RegionStringError> parse_region_string(std::string_view text);

// "chr1", "chr1:100", "chr1:100-200", "{HLA-A*01:01}:100". Parsing it gives the same value back.
std::string to_string(const RegionString& region);

}  // namespace meltova::types
