/*
 * Loads the two faces through NanoVG, reusing whatever the context already holds under those
 * names. Each name tries its own file first, then the other face's file, and the two are linked as
 * glyph fallbacks at the end.
 */
#include "hostview/dejavu_fonts.h"

#include "nanovg.h"

namespace quarnel::hostview {

const char* const kDejaVuRegularPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kDejaVuBoldPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

namespace {

int findOrCreate(NVGcontext* vg, const char* name, const char* path) {
    const int existing = nvgFindFont(vg, name);
    return existing >= 0 ? existing : nvgCreateFont(vg, name, path);
}

} // namespace

bool registerDejaVuFonts(NVGcontext* vg) {
    if (vg == nullptr) return false;
    // Has to be read before the fonts are created; without it a second call on the same context
    // would add the fallback links again.
    const bool fresh = nvgFindFont(vg, "sans") < 0 && nvgFindFont(vg, "sans-bold") < 0;
    int regular = findOrCreate(vg, "sans", kDejaVuRegularPath);
    int bold = findOrCreate(vg, "sans-bold", kDejaVuBoldPath);
    // One face standing in for the other keeps both names drawing.
    if (regular < 0 && bold >= 0) regular = findOrCreate(vg, "sans", kDejaVuBoldPath);
    if (bold < 0 && regular >= 0) bold = findOrCreate(vg, "sans-bold", kDejaVuRegularPath);
    if (fresh && regular >= 0 && bold >= 0) {
        nvgAddFallbackFontId(vg, regular, bold);
        nvgAddFallbackFontId(vg, bold, regular);
    }
    return regular >= 0 && bold >= 0;
}

} // namespace quarnel::hostview
