// UTF-8 <-> UTF-16 conversion: valid texts round-trip, invalid ones convert to nothing, cuts never split
// a character.

#include "vst3/sdk/utf.h"

#include <gtest/gtest.h>
#include <string>

namespace quarnel::vst3 {
namespace {

struct ValidCase {
    const char* utf8;
    std::u16string utf16;
};

TEST(Utf, ValidTextsConvertBothWays) {
    const ValidCase cases[] = {
        {"", u""},
        {"-6.0 dB", u"-6.0 dB"},
        {"\xC2\xB0", u"\u00B0"},             // two bytes: degree sign
        {"\xE2\x80\x93 1/4", u"\u2013 1/4"}, // three bytes: en dash
        {"\xF0\x9F\x8E\xB5", u"\U0001F3B5"}, // four bytes: a surrogate pair
        {"\xEF\xBF\xBF", u"\uFFFF"},         // highest three-byte form
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"}, // highest code point
    };
    for (const ValidCase& c : cases) {
        char16 wide[64];
        const int32 units = utf8ToUtf16(c.utf8, wide, 64);
        EXPECT_EQ(std::u16string(wide), c.utf16) << c.utf8;
        EXPECT_EQ(units, static_cast<int32>(c.utf16.size())) << c.utf8;
        char narrow[64];
        EXPECT_EQ(utf16ToUtf8(c.utf16.c_str(), narrow, 64), static_cast<int32>(std::string(c.utf8).size()));
        EXPECT_STREQ(narrow, c.utf8);
    }
}

TEST(Utf, InvalidUtf8GivesTheEmptyText) {
    const char* cases[] = {
        "\x80",             // stray continuation byte
        "ab\xC3",           // sequence cut at the end
        "\xC3(",            // missing continuation
        "\xC0\xAF",         // overlong slash
        "\xE0\x80\xAF",     // overlong three-byte form
        "\xED\xA0\x80",     // an encoded surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xFF",             // never a UTF-8 byte
    };
    for (const char* text : cases) {
        char16 wide[16] = {u'x', u'y', 0};
        EXPECT_EQ(utf8ToUtf16(text, wide, 16), -1);
        EXPECT_EQ(wide[0], 0);
        EXPECT_TRUE(toUtf16(text).empty());
    }
}

TEST(Utf, InvalidUtf16GivesTheEmptyText) {
    const std::u16string cases[] = {
        std::u16string(1, char16(0xD800)),              // lone high surrogate at the end
        std::u16string{char16(0xD800), u'a'},           // high surrogate followed by a letter
        std::u16string{u'a', char16(0xDC00)},           // lone low surrogate
        std::u16string{char16(0xDC00), char16(0xD800)}, // pair in the wrong order
    };
    for (const std::u16string& text : cases) {
        char narrow[16] = "junk";
        EXPECT_EQ(utf16ToUtf8(text.c_str(), narrow, 16), -1);
        EXPECT_STREQ(narrow, "");
    }
    char narrow[4] = "abc";
    EXPECT_EQ(utf16ToUtf8(static_cast<const char16*>(nullptr), narrow, 4), -1);
    EXPECT_STREQ(narrow, "");
}

TEST(Utf, Utf16IsCutAtCharacterBoundaries) {
    char16 wide[4];
    EXPECT_EQ(utf8ToUtf16("abcdef", wide, 4), 3);
    EXPECT_EQ(std::u16string(wide), u"abc");
    // Room for three units: "ab" plus half of a pair would be invalid, so only "ab" remains.
    EXPECT_EQ(utf8ToUtf16("ab\xF0\x9F\x8E\xB5", wide, 4), 2);
    EXPECT_EQ(std::u16string(wide), u"ab");
    // Validity does not depend on where the cut falls.
    EXPECT_EQ(utf8ToUtf16("abcdef\xFF", wide, 4), -1);

    EXPECT_EQ(copyUtf16(u"ab\U0001F3B5", wide, 4), 2);
    EXPECT_EQ(std::u16string(wide), u"ab");
    EXPECT_EQ(copyUtf16(nullptr, wide, 4), 0);
    EXPECT_EQ(wide[0], 0);
}

TEST(Utf, Utf8MustFitWhole) {
    char narrow[4];
    EXPECT_EQ(utf16ToUtf8(u"abc", narrow, 4), 3);
    EXPECT_EQ(utf16ToUtf8(u"abcd", narrow, 4), -1);
    EXPECT_STREQ(narrow, "");
    EXPECT_EQ(utf16ToUtf8(u"a\u2013", narrow, 4), -1); // 1 + 3 bytes need a fifth for the zero
}

TEST(Utf, NoRoomWritesNothing) {
    EXPECT_EQ(utf8ToUtf16("a", nullptr, 8), -1);
    char16 wide[1] = {u'q'};
    EXPECT_EQ(utf8ToUtf16("a", wide, 0), -1);
    EXPECT_EQ(wide[0], u'q');
    EXPECT_EQ(utf8ToUtf16("a", wide, 1), 0);
    EXPECT_EQ(wide[0], 0);
}

} // namespace
} // namespace quarnel::vst3
