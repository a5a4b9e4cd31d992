/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, splitting and joining surrogate
 * pairs. Both directions carry on past malformed input by writing a replacement character.
 */
#include "platform/plist/utf.h"

#include "platform/text/utf8.h"

namespace quarnel::platform::plist::utf {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, static_cast<std::size_t>(platform::text::encodeUtf8(c, bytes)));
}

// Decodes one code point at text[i], advancing i; an invalid sequence gives the replacement character and
// consumes one byte, so decoding resumes at the next byte.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    const char32_t c = platform::text::decodeUtf8(text, i);
    if (c != platform::text::kInvalidCodePoint) return c;
    // Stepping on even after a failure is what lets the loop in toUtf16 reach the end.
    ++i;
    return kReplacement;
}

} // namespace

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t c = nextCodePoint(text, i);
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600 here: the top ten bits, 0x3D, give 0xD83D and the low ten,
            // 0x200, give 0xDE00.
            const char32_t v = c - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string fromUtf16(const char16_t* units, std::size_t count) {
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t unit = units[i];
        // The bound on i + 1 comes before the read, so a high surrogate in last place is treated
        // as unpaired.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            appendUtf8(out,
                       0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(units[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // Only the lone surrogate is replaced; 0xD83D followed by 0x0041 gives U+FFFD and then
            // "A".
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

bool isAscii(std::string_view text) noexcept {
    for (const char c : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and pass as
        // ASCII.
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace quarnel::platform::plist::utf
