/*
 * Converts text between UTF-8 and UTF-16 in caller-supplied buffers, leaving UTF-8 decoding and
 * encoding to the platform helpers and doing the surrogate arithmetic here. A short buffer is
 * handled differently by direction: towards UTF-16 the text is cut, towards UTF-8 it is refused.
 * The functions that return strings allocate for the worst case, run the buffer versions and trim
 * to the returned count, so -1 becomes an empty string.
 */
#include "vst3/sdk/utf.h"

#include "platform/text/utf8.h"

namespace quarnel::vst3 {

namespace {

using platform::text::decodeUtf8;
using platform::text::encodeUtf8;
using platform::text::kInvalidCodePoint;

bool isHighSurrogate(char16 unit) noexcept {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16 unit) noexcept {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

int32 utf8ToUtf16(std::string_view text, char16* out, int32 capacity) noexcept {
    if (out == nullptr || capacity <= 0) return -1;
    // The output is zero-terminated, so units behind an embedded zero would be counted but unseen
    // by a reader. Bytes after it are not validated either.
    const std::size_t end = text.find('\0');
    if (end != std::string_view::npos) text = text.substr(0, end);

    // Validate everything first: a text that is invalid past the cut is still refused, so the result
    // never depends on the buffer size.
    for (std::size_t pos = 0; pos < text.size();) {
        if (decodeUtf8(text, pos) == kInvalidCodePoint) {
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
            // U+1F600 gives offset 0xF600: upper ten bits 0x3D, lower ten 0x200, hence the pair
            // D83D DE00.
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
            // The bounds test must come first, as a high surrogate may be the last unit.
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
        // Earlier characters may already be in the buffer; zeroing its first byte discards them.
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
    // Caught here because the string_view constructor reads the text to find its length.
    if (text == nullptr) {
        if (out != nullptr && capacity > 0) out[0] = 0;
        return -1;
    }
    return utf16ToUtf8(std::u16string_view(text), out, capacity);
}

int32 utf16Length(const char16* text, int32 limit) noexcept {
    if (text == nullptr) return 0;
    int32 length = 0;
    // The limit is tested first, so text[limit] is never read.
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
    // UTF-16 never needs more units than UTF-8 has bytes (four bytes become two units), so nothing
    // is cut.
    std::u16string result(text.size() + 1, u'\0');
    const int32 written = utf8ToUtf16(text, result.data(), static_cast<int32>(result.size()));
    result.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
    return result;
}

std::string toUtf8(std::u16string_view text) {
    // One unit gives at most three bytes, and a pair gives four from two units.
    std::string result(text.size() * 3 + 1, '\0');
    const int32 written = utf16ToUtf8(text, result.data(), static_cast<int32>(result.size()));
    result.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
    return result;
}

} // namespace quarnel::vst3
