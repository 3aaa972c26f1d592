/*
 * Parses and prints the "TAG=VALUE" form of a required tag; only the tag half is checked, and
 * to_string gives back the same text that parse accepts.
 */
#include "call/require_tags/tag_value.hpp"

#include <fmt/format.h>

namespace meltova::require_tags {

Result<TagValue> TagValue::parse(std::string_view text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return Report(fmt::format("expected TAG=VALUE, got `{}`", text));
    const std::string_view tag = text.substr(0, equals);
    // Bytes are compared as unsigned, so a UTF-8 lead byte such as 0xC3 counts as non-ASCII;
    // "RGX=1" fails here on length.
    const bool ascii =
        tag.size() == 2 && static_cast<unsigned char>(tag[0]) < 0x80 && static_cast<unsigned char>(tag[1]) < 0x80;
    if (!ascii) return Report(fmt::format("tag must be exactly 2 ASCII characters, got `{}`", tag));
    return TagValue{{tag[0], tag[1]}, sequence::ShortString(text.substr(equals + 1))};
}

std::string TagValue::to_string() const { return fmt::format("{}{}={}", tag[0], tag[1], value.view()); }

std::string TagValue::debug_string() const {
    // The two tag bytes are wrapped in a ShortString so both fields share its debug quoting.
    return fmt::format("TagValue {{ tag: {}, value: {} }}",
                       sequence::debug_string(sequence::ShortString(std::string_view(tag.data(), tag.size()))),
                       sequence::debug_string(value));
}

}  // namespace meltova::require_tags
