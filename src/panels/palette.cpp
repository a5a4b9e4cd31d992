/*
 * Keeps two constant colour tables and the one mutable pointer through which readers find the
 * current table. Handing out that pointer by reference lets a caller switch tables by assignment,
 * without copying colours.
 */
#include "panels/palette.h"

namespace quarnel::app::panels::quarneltheme {

const Palette palette = {
    {{24, 33, 56},
     {8, 12, 22},
     {4, 7, 14},
     {42, 58, 92},
     {28, 39, 66},
     {212, 178, 118},
     {76, 136, 172},
     {118, 178, 158},
     {196, 82, 112}},
    {-1, 0, 0},
    {-1, 0, 0},
};

const Palette*& currentPalette() {
    // A function-local static: its one-time initialisation is thread-safe, whichever panel asks first.
    static const Palette* current = &paletteFor(Accent::Default);
    return current;
}

// The argument is unnamed because it has no effect: every accent yields the same table.
const Palette& paletteFor(Accent) {
    return palette;
}

} // namespace quarnel::app::panels::quarneltheme

namespace quarnel::app::panels::shapertheme {

const quarneltheme::Palette palette = {
    {{40, 29, 62},
     {13, 9, 23},
     {7, 5, 13},
     {80, 62, 116},
     {46, 34, 72},
     {192, 168, 232},
     {124, 104, 196},
     {206, 120, 184},
     {214, 112, 172}},
    {-1, 0, 0},
    {-1, 0, 0},
};

} // namespace quarnel::app::panels::shapertheme
