#pragma once

// The per-frame theme built from the current palette, and the two text helpers every widget draws with.

#include "nanovg.h"

#include <cstdint>

extern "C" {

// Colours and font handles the widgets use, built by value from the current palette.
typedef struct KSTUITheme {
    NVGcolor backdropTop;
    NVGcolor backdropBottom;
    NVGcolor surface;
    NVGcolor accent;
    NVGcolor foreground;
    NVGcolor ink;     // text on a lit button
    NVGcolor capFill; // fully transparent unless the palette sets a cap colour
    NVGcolor capFillAlt;
    NVGcolor valueText;
    int32_t fontRegular; // "sans", -1 when not loaded
    int32_t fontLabel;   // same handle as fontRegular
    int32_t fontBold;    // "sans-bold", else the "sans" handle
} KSTUITheme;

// Visual state of a widget; crosses the C boundary as an int32.
enum class KSTUIState : int32_t { Normal = 0, Hover = 1, Active = 2, Disabled = 3 };

// [main thread] The current palette's colours 0 and 1 as red, green, blue floats in 0..1; a null
// pointer is skipped.
void QNPanelBackgroundColors(float top[3], float bottom[3]);

} // extern "C"

namespace quarnel::app::panels::theme {

// Fold bands in renderer space, rewritten by every frame; a band is active when its second edge exceeds
// its first. Text drawn with theme::text is moved clear of them.
extern float gFoldTop;
extern float gFoldBottom;
extern float gFoldLeft;
extern float gFoldRight;
// Width of the meter column in points, 0 when the host gives none.
extern float gMeterColumnPt;

// [main thread] Draws a string in "sans" (or "sans-bold"), kept clear of the fold bands, and resets the
// letter spacing to 0; nothing for a null or empty string. `align` is a NanoVG alignment mask.
void text(NVGcontext* vg, const char* text, float x, float y, float size, bool bold, NVGcolor colour,
          int align, float spacing);

// [main thread] Horizontal advance of the string in the face and size; 0 for a null or empty string or when
// the face is not loaded.
float measure(NVGcontext* vg, const char* text, float size, bool bold, float spacing);

// Observer told about every string theme::text draws, just before it is drawn (tests name the recorded
// text runs with it). Null by default.
using TextObserver = void (*)(void* user, const char* text);
// [main thread]
void setTextObserver(TextObserver observer, void* user);
// [main thread] Tells the observer about a string about to be drawn; for widgets that draw text by font
// handle rather than through theme::text.
void noteText(const char* text);

} // namespace quarnel::app::panels::theme

namespace quarnel::app::panels::kit {

// [main thread] The theme for the current palette, with the font handles looked up in vg (null vg: no
// fonts).
KSTUITheme theme(NVGcontext* vg);

} // namespace quarnel::app::panels::kit
