#pragma once

// The process-wide colour table from which every colour of the editor is taken.

#include <cstdint>

namespace quarnel::app::panels::quarneltheme {

// Nine RGB colours (0-255), then an optional cap colour and an optional value colour; a negative red
// marks an optional colour as not set.
struct Palette {
    int32_t colours[9][3];
    int32_t capColour[3];
    int32_t valueColour[3];
};

// Accents select a palette; this system knows only the default one.
enum class Accent : int32_t { Default = 0 };

// The default palette.
extern const Palette palette;

// [main thread] The process-wide current palette pointer: the default palette until a panel replaces it.
// The first use initialises it thread-safely; replacing it is not synchronised (drawing thread only).
const Palette*& currentPalette();

// [any thread] The palette of an accent: the default palette for the default accent (and any other).
const Palette& paletteFor(Accent accent);

} // namespace quarnel::app::panels::quarneltheme

namespace quarnel::app::panels::shapertheme {

// The shaper's palette, made current when the shaper's panel is created.
extern const quarneltheme::Palette palette;

} // namespace quarnel::app::panels::shapertheme
