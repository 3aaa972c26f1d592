#include "mbias/path_text.hpp"

#include <gtest/gtest.h>

namespace meltova::mbias {
namespace {

TEST(LossyUtf8, ReplacesEachBrokenSequenceWithOneReplacementCharacter) {
    const struct {
        std::string_view bytes;
        std::string_view text;
    } cases[] = {
        {"ref.fa", "ref.fa"},
        {"r\xC3\xA9\x66.fa", "r\xC3\xA9\x66.fa"},  // valid two-byte letter
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},  // invalid lead byte
        {"a\xE2\x82"
         "b",
         "a\xEF\xBF\xBD"
         "b"},                                                     // truncated three-byte sequence: one replacement
        {"a\xC3", "a\xEF\xBF\xBD"},                                // incomplete at the end
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong lead, then a lone continuation
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: every byte replaced
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // four-byte character
    };
    for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace meltova::mbias
