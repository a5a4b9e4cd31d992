#pragma once

// The fonts tests and tools draw with: DejaVu Sans and DejaVu Sans Bold from fonts-dejavu-core,
// registered under the names the editor uses. The host view loads the system's own fonts instead.

#include "nanovg.h"

namespace quarnel::platform {

// [main thread] Registers "sans" and "sans-bold" (each fallback to the other for missing glyphs); true
// when both loaded. Safe to call twice on one context.
bool registerTestFonts(NVGcontext* vg);

// Where the DejaVu files are looked up.
extern const char* const kTestFontRegular;
extern const char* const kTestFontBold;

} // namespace quarnel::platform
