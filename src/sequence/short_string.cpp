/*
 * Builds short strings, choosing inline or shared heap storage by length, and decodes them from
 * their serialised string form.
 */
#include "sequence/short_string.hpp"

#include <algorithm>

#include "utils/utf8.hpp"

namespace meltova::sequence {

ShortString::ShortString(std::string_view text) {
    // Exactly 23 bytes still fits inline; 24 goes to the heap and leaves size_ at 0, since view()
    // and size() then read heap_ instead.
    if (text.size() <= kInlineCapacity) {
        std::copy(text.begin(), text.end(), inline_.begin());
        size_ = static_cast<std::uint8_t>(text.size());
    } else {
        heap_ = std::make_shared<const std::string>(text);
    }
}

std::string debug_string(const ShortString& text) { return quoted(text.view()); }

}  // namespace meltova::sequence

namespace meltova::mpk {

DecodeStatus Codec<sequence::ShortString>::decode(Decoder& decoder, sequence::ShortString& out) {
    std::string text;
    MELTOVA_MPK_TRY(decoder.read_string(text));
    // Decoding rebuilds through the constructor, so the same length rule picks the storage.
    out = sequence::ShortString(text);
    return {};
}

}  // namespace meltova::mpk
