// The decoder's position contract is what both of its callers build on: the property list steps one byte
// past an invalid sequence and goes on, the VST3 boundary refuses the whole text.

#include "platform/text/utf8.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace quarnel::platform::text {
namespace {

struct DecodeCase {
    std::string_view bytes;
    char32_t code;      // kInvalidCodePoint for a refused sequence
    std::size_t length; // bytes consumed when valid
};

TEST(Utf8, DecodeAdvancesPastValidSequencesOnly) {
    const DecodeCase cases[] = {
        {"A", U'A', 1},
        {"\xC2\x80", 0x80, 2},            // lowest two-byte form
        {"\xDF\xBF", 0x7FF, 2},           // highest two-byte form
        {"\xE0\xA0\x80", 0x800, 3},       // lowest three-byte form
        {"\xF0\x90\x80\x80", 0x10000, 4}, // lowest four-byte form
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\x80", kInvalidCodePoint, 0},             // stray continuation byte
        {"\xC1\xBF", kInvalidCodePoint, 0},         // overlong two-byte form
        {"\xE0\x9F\xBF", kInvalidCodePoint, 0},     // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", kInvalidCodePoint, 0}, // overlong four-byte form
        {"\xED\xBF\xBF", kInvalidCodePoint, 0},     // encoded low surrogate
        {"\xF4\x90\x80\x80", kInvalidCodePoint, 0}, // above U+10FFFF
        {"\xF5\x80\x80\x80", kInvalidCodePoint, 0}, // lead byte never used
        {"\xE2\x82", kInvalidCodePoint, 0},         // truncated at the end
        {"\xE2(\xAC", kInvalidCodePoint, 0},        // continuation missing in the middle
    };
    for (const DecodeCase& c : cases) {
        // Decoding from the middle of a text must look only at the bytes from pos on.
        const std::string text = std::string("xy") + std::string(c.bytes);
        std::size_t pos = 2;
        EXPECT_EQ(decodeUtf8(text, pos), c.code) << testing::PrintToString(c.bytes);
        EXPECT_EQ(pos, 2 + c.length) << testing::PrintToString(c.bytes);
    }
    std::size_t end = 3;
    EXPECT_EQ(decodeUtf8("abc", end), kInvalidCodePoint);
    EXPECT_EQ(end, 3u);
}

TEST(Utf8, EncodeIsTheInverseOfDecode) {
    for (const char32_t code :
         {char32_t{0}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0xD7FF},
          char32_t{0xE000}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
        char bytes[4];
        const int length = encodeUtf8(code, bytes);
        std::size_t pos = 0;
        EXPECT_EQ(decodeUtf8(std::string_view(bytes, static_cast<std::size_t>(length)), pos), code);
        EXPECT_EQ(pos, static_cast<std::size_t>(length));
    }
}

} // namespace
} // namespace quarnel::platform::text
