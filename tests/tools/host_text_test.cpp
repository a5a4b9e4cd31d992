// The host side's texts: what the plug-in reports is read leniently (a damaged pair becomes U+FFFD) and
// what the host sends is always well-formed UTF-16, whatever bytes came in on the command line.

#include "common/plugin_module.h"

#include <gtest/gtest.h>
#include <string>

namespace quarnel::tools {
namespace {

TEST(HostText, Utf8ToUtf16ReplacesMalformedBytesAndCutsWholeCharacters) {
    struct Case {
        std::string utf8;
        std::size_t max;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"1 bar", 128, u"1 bar"},
        {"Gr\xC3\xBC\xC3\x9F\x65 \xE2\x99\xAB \xF0\x9F\x8E\xB5", 128, u"Gr\u00FC\u00DFe \u266B \U0001F3B5"},
        {"a\xC3(b", 128, u"a\uFFFD(b"},               // lead byte without its continuation
        {"\xE2\x82", 128, u"\uFFFD\uFFFD"},           // truncated at the end
        {"\xC0\xAF", 128, u"\uFFFD\uFFFD"},           // overlong form
        {"\xED\xA0\x80", 128, u"\uFFFD\uFFFD\uFFFD"}, // an encoded surrogate never reaches the plug-in
        {"\xF4\x90\x80\x80", 128, u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"abcdef", 4, u"abc"},
        {"ab\xF0\x9F\x8E\xB5", 4, u"ab"}, // a pair that does not fit whole is left out
    };
    for (const Case& c : cases) {
        vst3::char16 out[128];
        utf16FromUtf8(c.utf8, out, c.max);
        EXPECT_EQ(std::u16string(out), c.utf16) << testing::PrintToString(c.utf8);
    }
}

TEST(HostText, Utf16ToUtf8ReplacesUnpairedSurrogates) {
    EXPECT_EQ(utf8FromUtf16(u"Gr\u00FC\u00DFe \u266B \U0001F3B5"),
              "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x99\xAB \xF0\x9F\x8E\xB5");
    const vst3::char16 unpaired[] = {u'a', vst3::char16(0xDC00), u'b', vst3::char16(0xD800), 0};
    EXPECT_EQ(utf8FromUtf16(unpaired), "a\xEF\xBF\xBD"
                                       "b\xEF\xBF\xBD");
    EXPECT_EQ(utf8FromUtf16(u"abcdef", 3), "abc");
    EXPECT_EQ(utf8FromUtf16(nullptr), "");
}

} // namespace
} // namespace quarnel::tools
