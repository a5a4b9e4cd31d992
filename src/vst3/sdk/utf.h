// UTF-8 <-> UTF-16 conversion for the texts that cross the VST3 boundary (titles, units, value texts).
// Strict and locale-free: an invalid sequence anywhere (stray or missing continuation bytes, overlong
// forms, encoded surrogates, code points above U+10FFFF, unpaired surrogates) makes the whole text
// unconvertible rather than silently mangled. No function throws or allocates except the std::string
// conveniences.
#pragma once

#include "vst3/sdk/types.h"

#include <string>
#include <string_view>

namespace quarnel::vst3 {

// [any thread] Converts UTF-8 (up to the end of `text` or its first zero byte) into `out`, writing at most
// capacity - 1 units and a terminating zero. A text that does not fit is cut at a character boundary (a
// surrogate pair is never split). Returns the units written, or -1 when the text is not valid UTF-8, in
// which case `out` holds the empty string. capacity <= 0 or a null `out` writes nothing and returns -1.
int32 utf8ToUtf16(std::string_view text, char16* out, int32 capacity) noexcept;

// [any thread] Converts zero-terminated UTF-16 into zero-terminated UTF-8 in `out`. All or nothing:
// returns the bytes written (without the zero), or -1 when `text` is null or not valid UTF-16 or the
// result needs more than capacity - 1 bytes; `out` then holds the empty string (when capacity > 0).
int32 utf16ToUtf8(const char16* text, char* out, int32 capacity) noexcept;

// [any thread] The same for a counted UTF-16 text.
int32 utf16ToUtf8(std::u16string_view text, char* out, int32 capacity) noexcept;

// [any thread] Copies zero-terminated UTF-16 into `out` (at most capacity - 1 units, not splitting a
// surrogate pair, then a zero). A null `text` copies the empty string. Returns the units written.
int32 copyUtf16(const char16* text, char16* out, int32 capacity) noexcept;

// [any thread] Units before the terminating zero, looking at no more than `limit` units.
int32 utf16Length(const char16* text, int32 limit) noexcept;

// [main thread] Whole-string conveniences; an invalid text gives an empty result.
std::u16string toUtf16(std::string_view text);
std::string toUtf8(std::u16string_view text);

} // namespace quarnel::vst3
