#pragma once

// The two C widgets: a rounded button and a drop-down field. They only draw; hit testing and pointer
// handling belong to their callers.

#include "panels/theme.h"

#include <cstdint>

extern "C" {

// [main thread] Draws a button; `radius` < 0 asks for the standard corner radius; `label` may be null.
// A null vg or theme draws nothing.
void kst_ui_button(NVGcontext* vg, const KSTUITheme* theme, float x, float y, float w, float h, float radius,
                   const char* label, KSTUIState state, int32_t selected, int32_t on, int32_t enabled);

// [main thread] Draws a drop-down field at most `w` wide and returns the width used, so a caller can
// measure first (drawing far outside the visible area) and then draw centred. `reserved` is not used.
// A null vg or theme draws nothing and returns 0.
float kst_ui_dropdown(NVGcontext* vg, const KSTUITheme* theme, float x, float y, float w, float h,
                      const char* label, KSTUIState state, int32_t reserved);

} // extern "C"

namespace quarnel::app::panels::kit {

// [main thread] The width a drop-down field `h` high needs to show `label` whole (label advance, padding
// and arrow), as kst_ui_dropdown would draw it with room to spare.
float dropdownWidth(NVGcontext* vg, const KSTUITheme& theme, float h, const char* label);

// [main thread] A drop-down field exactly `width` wide, whatever its label: a label that does not fit ends
// in an ellipsis before the arrow. Nothing for a null vg or no width.
void dropdownField(NVGcontext* vg, const KSTUITheme& theme, float x, float y, float width, float h,
                   const char* label, KSTUIState state);

} // namespace quarnel::app::panels::kit
