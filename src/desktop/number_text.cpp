#include "desktop/number_text.h"

#include <charconv>

namespace quarnel::desktop {

std::string fixedText(double value, int decimals) {
    // Wide enough for the largest double with every digit before the point and the decimals after it.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                      decimals < 0 ? 0 : (decimals > 17 ? 17 : decimals));
    if (result.ec != std::errc{}) return {};
    return std::string(text, result.ptr);
}

} // namespace quarnel::desktop
