#include "vst3/sdk/utf.h"

namespace quarnel::vst3 {

namespace {

constexpr char32_t kNoCodePoint = 0xFFFFFFFF;

// Decodes one code point at text[pos], advancing pos; kNoCodePoint for any invalid sequence.
char32_t decodeUtf8(std::string_view text, std::size_t& pos) noexcept {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byteAt(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int length = 0;
    char32_t code = 0;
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
        return kNoCodePoint; // a continuation byte, C0/C1 (always overlong) or F5..FF
    }
    if (text.size() - pos < static_cast<std::size_t>(length)) return kNoCodePoint;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byteAt(pos + static_cast<std::size_t>(i));
        if ((next & 0xC0) != 0x80) return kNoCodePoint;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return kNoCodePoint;
    pos += static_cast<std::size_t>(length);
    return code;
}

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

bool isHighSurrogate(char16 unit) noexcept {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16 unit) noexcept {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

int32 utf8ToUtf16(std::string_view text, char16* out, int32 capacity) noexcept {
    if (out == nullptr || capacity <= 0) return -1;
    const std::size_t end = text.find('\0');
    if (end != std::string_view::npos) text = text.substr(0, end);

    // Validate everything first: a text that is invalid past the cut is still refused, so the result
    // never depends on the buffer size.
    for (std::size_t pos = 0; pos < text.size();) {
        if (decodeUtf8(text, pos) == kNoCodePoint) {
            out[0] = 0;
            return -1;
        }
    }
    const int32 room = capacity - 1;
    int32 written = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t code = decodeUtf8(text, pos);
        if (code < 0x10000) {
            if (written + 1 > room) break;
            out[written++] = static_cast<char16>(code);
        } else {
            if (written + 2 > room) break;
            const char32_t offset = code - 0x10000;
            out[written++] = static_cast<char16>(0xD800 + (offset >> 10));
            out[written++] = static_cast<char16>(0xDC00 + (offset & 0x3FF));
        }
    }
    out[written] = 0;
    return written;
}

int32 utf16ToUtf8(std::u16string_view text, char* out, int32 capacity) noexcept {
    if (out == nullptr || capacity <= 0) return -1;
    const int32 room = capacity - 1;
    int32 written = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16 unit = text[i];
        char32_t code = unit;
        if (isHighSurrogate(unit)) {
            if (i + 1 >= text.size() || !isLowSurrogate(text[i + 1])) {
                out[0] = 0;
                return -1;
            }
            code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                   (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (isLowSurrogate(unit)) {
            out[0] = 0;
            return -1;
        }
        char encoded[4];
        const int length = encodeUtf8(code, encoded);
        if (written + length > room) {
            out[0] = 0;
            return -1;
        }
        for (int b = 0; b < length; ++b)
            out[written++] = encoded[b];
    }
    out[written] = 0;
    return written;
}

int32 utf16ToUtf8(const char16* text, char* out, int32 capacity) noexcept {
    if (text == nullptr) {
        if (out != nullptr && capacity > 0) out[0] = 0;
        return -1;
    }
    return utf16ToUtf8(std::u16string_view(text), out, capacity);
}

int32 utf16Length(const char16* text, int32 limit) noexcept {
    if (text == nullptr) return 0;
    int32 length = 0;
    while (length < limit && text[length] != 0)
        ++length;
    return length;
}

int32 copyUtf16(const char16* text, char16* out, int32 capacity) noexcept {
    if (out == nullptr || capacity <= 0) return 0;
    int32 length = utf16Length(text, capacity - 1);
    // A cut between the halves of a pair would leave an unpaired surrogate behind.
    if (length > 0 && length == capacity - 1 && isHighSurrogate(text[length - 1]) && text[length] != 0)
        --length;
    for (int32 i = 0; i < length; ++i)
        out[i] = text[i];
    out[length] = 0;
    return length;
}

std::u16string toUtf16(std::string_view text) {
    std::u16string result(text.size() + 1, u'\0');
    const int32 written = utf8ToUtf16(text, result.data(), static_cast<int32>(result.size()));
    result.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
    return result;
}

std::string toUtf8(std::u16string_view text) {
    std::string result(text.size() * 3 + 1, '\0');
    const int32 written = utf16ToUtf8(text, result.data(), static_cast<int32>(result.size()));
    result.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
    return result;
}

} // namespace quarnel::vst3
