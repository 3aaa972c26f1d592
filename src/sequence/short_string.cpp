#include "sequence/short_string.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace meltova::sequence {

ShortString::ShortString(std::string_view text) {
    if (text.size() <= kInlineCapacity) {
        std::copy(text.begin(), text.end(), inline_.begin());
        size_ = static_cast<std::uint8_t>(text.size());
    } else {
        heap_ = std::make_shared<const std::string>(text);
    }
}

std::string debug_string(const ShortString& text) {
    std::string out = "\"";
    for (const char c : text.view()) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace meltova::sequence

namespace meltova::mpk {

DecodeStatus Codec<sequence::ShortString>::decode(Decoder& decoder, sequence::ShortString& out) {
    std::string text;
    MELTOVA_MPK_TRY(decoder.read_string(text));
    out = sequence::ShortString(text);
    return {};
}

}  // namespace meltova::mpk
