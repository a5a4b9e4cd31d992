#pragma once

// The editor's two fonts, "sans" and "sans-bold", from the system: "Avenir Next" Regular and Demi Bold
// when installed, else the desktop's UI sans (regular, and semibold or the nearest bolder weight), else
// DejaVu Sans and DejaVu Sans Bold, so that both names exist whatever the system offers (a missing name
// would drop every text drawn with it).

#include "nanovg.h"
#include "platform/fonts/font_service.h"

namespace quarnel::platform::fonts {

// The files of the last fallback (fonts-dejavu-core).
extern const char* const kDejaVuSansPath;
extern const char* const kDejaVuSansBoldPath;

// [main thread] Registers "sans" and "sans-bold" in a new renderer context, with the system fonts found
// through fontconfig. True when both names are registered. A name the context already has is kept.
bool loadEditorFonts(NVGcontext* vg) noexcept;

// [main thread] The same with a given font service.
bool loadEditorFonts(NVGcontext* vg, FontService& service) noexcept;

} // namespace quarnel::platform::fonts
