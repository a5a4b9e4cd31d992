#pragma once

// Registering system faces as renderer fonts. A face goes in as an sfnt file assembled in memory from its
// tables (sfnt.h); when that is not possible its file is registered instead. Every font registered through
// loadFont gets the UI sans as its fallback for characters it lacks, registered once per context under
// kSystemFallbackName.

#include "nanovg.h"
#include "platform/fonts/font_service.h"

namespace quarnel::platform::fonts {

inline constexpr const char* kSystemFallbackName = "qn-system-fallback";

// [main thread] Registers `face` under `name` and links it to the system fallback face, building that face
// first when the context has none yet. The renderer's font id (>= 0) of the face, or -1.
int loadFont(NVGcontext* vg, const char* name, FontService& service, const FontFace& face);

// [main thread] Registers one face under `name`, without a fallback: the renderer's font id (>= 0) or -1.
int loadFace(NVGcontext* vg, const char* name, FontService& service, const FontFace& face);

} // namespace quarnel::platform::fonts
