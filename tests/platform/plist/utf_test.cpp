// A damaged string in a property list keeps every character around the damage: each invalid byte becomes
// one U+FFFD and decoding resumes at the next byte.

#include "platform/plist/utf.h"

#include <gtest/gtest.h>
#include <string>

namespace quarnel::platform::plist::utf {
namespace {

TEST(PropertyListUtf, InvalidBytesBecomeOneReplacementEach) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"a\xC3(b", u"a\uFFFD(b"},               // lead byte without its continuation
        {"\xE2\x82", u"\uFFFD\uFFFD"},           // truncated at the end: both bytes replaced
        {"\xC0\xAF!", u"\uFFFD\uFFFD!"},         // overlong form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {"x\xF0\x9F\x8E\xB5y", u"x\U0001F3B5y"}, // valid astral character between letters
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toUtf16(c.utf8), c.utf16) << testing::PrintToString(c.utf8);
    }
    const char16_t unpaired[] = {u'a', char16_t(0xDC00), u'b'};
    EXPECT_EQ(fromUtf16(unpaired, 3), "a\xEF\xBF\xBD"
                                      "b");
}

} // namespace
} // namespace quarnel::platform::plist::utf
