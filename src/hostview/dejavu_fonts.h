#pragma once

// The last fallback for the editor's two fonts: DejaVu Sans and DejaVu Sans Bold (fonts-dejavu-core),
// registered as "sans" and "sans-bold", so that text never disappears where no system font is found.

struct NVGcontext;

namespace quarnel::hostview {

extern const char* const kDejaVuRegularPath;
extern const char* const kDejaVuBoldPath;

// [main thread] Registers both names (each the other's fallback for missing glyphs); a name the context
// already has is kept, and a missing bold face is stood in for by the regular one. True when both exist.
bool registerDejaVuFonts(NVGcontext* vg);

} // namespace quarnel::hostview
