#pragma once

// Turning a system face into a renderer font: its tables reassembled into an sfnt (OpenType/TrueType) file
// in memory. Faces of the Avenir family are adjusted on the way so that their size and line metrics follow
// the desktop's UI font: they draw at 95 % of their nominal size with the UI font's line spacing.

#include "platform/fonts/font_service.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quarnel::platform::fonts {

// How a face is adjusted on its way into the renderer.
struct SystemMatch {
    bool active = false; // the face's family name begins with "Avenir"
    double scale = 1;    // 0.95 when active
    double ascent = 0;   // the UI font's ascent per point, when active
    double descent = 0;  // the UI font's descent per point (positive), when active
    double leading = 0;  // the UI font's leading per point, when active
};

// One table of a face. `tag` holds the four tag characters as a big-endian number ('head' = 0x68656164).
struct Table {
    std::uint32_t tag = 0;
    std::vector<std::uint8_t> data;
};

// [any thread] The tag of four characters, e.g. sfntTag("CFF ").
constexpr std::uint32_t sfntTag(const char (&text)[5]) {
    return std::uint32_t(std::uint8_t(text[0])) << 24 | std::uint32_t(std::uint8_t(text[1])) << 16 |
           std::uint32_t(std::uint8_t(text[2])) << 8 | std::uint32_t(std::uint8_t(text[3]));
}

// [any thread] The adjustment of a face of this family, with the UI font's line metrics per point. Without
// usable metrics of the UI font (none, a zero ascent, anything negative or not finite) nothing is
// adjusted: an Avenir face then keeps its own size and spacing.
SystemMatch systemMatch(std::string_view familyName, const std::optional<LineMetrics>& uiMetrics);

// [any thread] A complete sfnt file of these tables, sorted by tag, with the match's adjustments applied;
// empty when there is neither a 'glyf' nor a 'CFF ' table (or too many tables for one file).
std::vector<std::uint8_t> sfntData(std::vector<Table> tables, const SystemMatch& match);

// [main thread] The same for an installed face: its tables in the order it lists them, skipping those that
// cannot be read.
std::vector<std::uint8_t> sfntData(const FontFace& face, const SystemMatch& match);

} // namespace quarnel::platform::fonts
