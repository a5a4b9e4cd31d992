#pragma once

// UTF-8 / UTF-16 conversion for the property-list forms. Malformed sequences become U+FFFD rather than
// failing, so a damaged string never loses the rest of the document.

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel::platform::plist::utf {

// [any thread] code points of a UTF-8 text as UTF-16 code units
std::u16string toUtf16(std::string_view text);
// [any thread] UTF-16 code units as UTF-8
std::string fromUtf16(const char16_t* units, std::size_t count);
// [any thread] true when every byte is below 0x80
bool isAscii(std::string_view text) noexcept;

} // namespace quarnel::platform::plist::utf
