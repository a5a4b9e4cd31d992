/*
 * Loads the two test faces into a NanoVG context under fixed names, reusing any already registered
 * there, and links them as fallbacks for each other.
 */
#include "platform/offscreen/test_fonts.h"

namespace quarnel::platform {

const char* const kTestFontRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kTestFontBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

namespace {

int findOrCreate(NVGcontext* vg, const char* name, const char* path) {
    const int existing = nvgFindFont(vg, name);
    return existing >= 0 ? existing : nvgCreateFont(vg, name, path);
}

} // namespace

bool registerTestFonts(NVGcontext* vg) {
    if (vg == nullptr) return false;
    // Taken before the fonts are created: nvgAddFallbackFontId appends on each call, so a repeat
    // call must not link them again.
    const bool fresh = nvgFindFont(vg, "sans") < 0 && nvgFindFont(vg, "sans-bold") < 0;
    const int regular = findOrCreate(vg, "sans", kTestFontRegular);
    const int bold = findOrCreate(vg, "sans-bold", kTestFontBold);
    if (fresh && regular >= 0 && bold >= 0) {
        nvgAddFallbackFontId(vg, regular, bold);
        nvgAddFallbackFontId(vg, bold, regular);
    }
    return regular >= 0 && bold >= 0;
}

} // namespace quarnel::platform
