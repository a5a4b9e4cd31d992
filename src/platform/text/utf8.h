#pragma once

// One UTF-8 code point at a time. Callers decide what an invalid sequence means (a replacement character
// in a property list, a refused text at the VST3 boundary); the rules for what is valid live here once.

#include <cstddef>
#include <string_view>

namespace quarnel::platform::text {

// Returned by decodeUtf8 for anything that is not one well-formed code point.
inline constexpr char32_t kInvalidCodePoint = 0xFFFFFFFF;

// [any thread] Decodes the code point at text[pos] and advances pos past it. Stray or missing continuation
// bytes, truncated sequences, overlong forms, encoded surrogates and code points above U+10FFFF give
// kInvalidCodePoint and leave pos where it was, as does pos at or past the end.
char32_t decodeUtf8(std::string_view text, std::size_t& pos) noexcept;

// [any thread] Writes a code point up to U+10FFFF as one to four bytes into out[0..3]; returns the count.
int encodeUtf8(char32_t code, char* out) noexcept;

} // namespace quarnel::platform::text
