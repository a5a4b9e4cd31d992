/*
 * Turns UTF-8 bytes into code points and back, one at a time, without allocating or keeping state
 * between calls. Decoding takes the length from the lead byte, gathers six bits from each
 * continuation byte and tests the finished value. Encoding takes the length from the size of the
 * value and leaves its validity to the caller.
 */
#include "platform/text/utf8.h"

namespace quarnel::platform::text {

char32_t decodeUtf8(std::string_view text, std::size_t& pos) noexcept {
    if (pos >= text.size()) return kInvalidCodePoint;
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byteAt(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int length = 0;
    char32_t code = 0;
    // The smallest value that needs this many bytes. E0 80 AF gathers to 0x2F, below 0x800, so it
    // is refused as overlong.
    char32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        lowest = 0x10000;
    } else {
        return kInvalidCodePoint; // a continuation byte, C0/C1 (always overlong) or F5..FF
    }
    if (text.size() - pos < static_cast<std::size_t>(length)) return kInvalidCodePoint;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byteAt(pos + static_cast<std::size_t>(i));
        if ((next & 0xC0) != 0x80) return kInvalidCodePoint;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return kInvalidCodePoint;
    // pos moves only once everything has passed, so a caller that goes on after an invalid result
    // must step forward itself.
    pos += static_cast<std::size_t>(length);
    return code;
}

// U+20AC takes the three-byte branch and gives E2 82 AC.
int encodeUtf8(char32_t code, char* out) noexcept {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

} // namespace quarnel::platform::text
