#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "meltova-types/region_string.hpp"
#include "utils/result.hpp"

namespace meltova::types {

// A region option's value as typed, its ends trimmed: a region string, or the whole name of a sequence whatever
// characters it holds. Only the sequence names of the file it applies to tell the two apart (`resolve`), as in htslib:
// `chr1:100-200` is a sequence of that name where there is one, and else a range of `chr1`.
//
// Thread safety: a value type.
class RegionText {
  public:
    // Refuses what names a region in no file: an empty text ("Empty region string"), a non-ASCII one ("Invalid ASCII
    // string"), and a braced name that is not a valid region string ("{chr1}:0"). `option` is the option that took
    // the text as the parser names it in its errors ("--region <REGION>").
    static std::variant<RegionText, RegionStringError> parse(std::string_view text, std::string_view option);

    const std::string& text() const noexcept { return text_; }

    // The region among the sequences `is_name` knows, read as htslib reads a region (`hts_parse_region`): a braced
    // name is that name; otherwise the whole text is one sequence when a sequence has that name, and else a name and a
    // range split at its last colon. The name of the region returned is not checked against `is_name`.
    // Errors: the whole text is a sequence, and also a valid region string whose name before the last colon is a
    // sequence (the report gives both braced forms); the text is no sequence's name and no valid region string: a
    // command-line error (`Report::Kind::CommandLine`) "invalid value '{text as typed}' for '{option}': {the parse
    // error}".
    Result<RegionString> resolve(const std::function<bool(const std::string&)>& is_name) const;

    friend bool operator==(const RegionText&, const RegionText&) = default;

  private:
    RegionText(std::string text, std::variant<RegionString, std::string> read)
        : text_(std::move(text)), read_(std::move(read)) {}

    std::string text_;
    std::variant<RegionString, std::string> read_;  // the text as a region string, or the command-line error
};

}  // namespace meltova::types
