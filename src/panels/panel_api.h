#pragma once

// What the host view asks the panel between frames: the native-menu anchors and the preset selector of the
// last frame, and the report of a native menu choice. `panel` is the effect's panel object, whose first
// member is its PanelFrame; a null panel yields 0 or null and changes nothing. Returned strings belong to
// the panel and stay valid until its next frame.

#include <cstdint>

extern "C" {

// [main thread] Number of menu anchors of the last frame.
int QNPanelMenuAnchorCount(void* panel);

// [main thread] For 0 <= index < count: writes the anchor's rectangle (view units), its selected entry and
// its number of entries through the non-null pointers, and returns its name; null otherwise.
const char* QNPanelMenuAnchorInfo(void* panel, int index, float* x, float* y, float* w, float* h,
                                  int* selected, int* count);

// [main thread] Text of entry `entry` of anchor `index`; null when either is out of range.
const char* QNPanelMenuAnchorItem(void* panel, int index, int entry);

// [main thread] Reports a native menu choice, delivered at the start of the next frame to the anchor of the
// same name; a null name is ignored.
void QNPanelMenuChoose(void* panel, const char* name, int entry);

// [main thread] 1 and the preset selector's rectangle (view units) when the last frame drew one, else 0.
int QNPanelPresetRect(void* panel, float* x, float* y, float* w, float* h);

} // extern "C"
