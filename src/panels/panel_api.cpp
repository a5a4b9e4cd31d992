/*
 * Answers the host's questions from what the panel's frame object already holds, without drawing
 * or recomputing anything. The queries resolve the opaque pointer, check it, then copy numbers out
 * or lend string pointers into the frame's own storage. The one call in the other direction leaves
 * a menu name and entry in the frame, to be picked up later.
 */
#include "panels/panel_api.h"

#include "panels/frame.h"

namespace {

using quarnel::app::panels::PanelContext;
using quarnel::app::panels::PanelFrame;

// The panel object starts with its PanelFrame, so the opaque pointer reaches the frame directly.
PanelFrame* frameOf(void* panel) {
    return static_cast<PanelFrame*>(panel);
}

// Shared bounds check of both per-anchor queries: with 3 anchors, indices 0 to 2 give an address
// inside the frame's container, while -1 and 3 give null.
const PanelContext::MenuAnchor* anchorAt(void* panel, int index) {
    PanelFrame* frame = frameOf(panel);
    if (frame == nullptr || index < 0 || static_cast<size_t>(index) >= frame->anchors.size()) return nullptr;
    return &frame->anchors[static_cast<size_t>(index)];
}

} // namespace

extern "C" {

int QNPanelMenuAnchorCount(void* panel) {
    PanelFrame* frame = frameOf(panel);
    return frame != nullptr ? static_cast<int>(frame->anchors.size()) : 0;
}

const char* QNPanelMenuAnchorInfo(void* panel, int index, float* x, float* y, float* w, float* h,
                                  int* selected, int* count) {
    const PanelContext::MenuAnchor* anchor = anchorAt(panel, index);
    if (anchor == nullptr) return nullptr;
    if (x != nullptr) *x = anchor->x;
    if (y != nullptr) *y = anchor->y;
    if (w != nullptr) *w = anchor->w;
    if (h != nullptr) *h = anchor->h;
    if (selected != nullptr) *selected = anchor->selected;
    if (count != nullptr) *count = static_cast<int>(anchor->choices.size());
    return anchor->name.c_str();
}

const char* QNPanelMenuAnchorItem(void* panel, int index, int entry) {
    const PanelContext::MenuAnchor* anchor = anchorAt(panel, index);
    if (anchor == nullptr || entry < 0 || static_cast<size_t>(entry) >= anchor->choices.size())
        return nullptr;
    return anchor->choices[static_cast<size_t>(entry)].c_str();
}

void QNPanelMenuChoose(void* panel, const char* name, int entry) {
    PanelFrame* frame = frameOf(panel);
    if (frame == nullptr || name == nullptr) return;
    // Assigning a string may throw on exhaustion; nothing may cross back into the host.
    try {
        // There is a single pending slot, so a second choice before the next frame replaces the
        // first.
        frame->pendingMenu = name;
        frame->pendingChoice = entry;
    } catch (...) {
        // Resetting both keeps a failed copy from leaving a name paired with an older entry.
        frame->pendingMenu.clear();
        frame->pendingChoice = -1;
    }
}

int QNPanelPresetRect(void* panel, float* x, float* y, float* w, float* h) {
    PanelFrame* frame = frameOf(panel);
    if (frame == nullptr) return 0;
    const auto& rect = frame->dock.presetRect;
    // Written as a negation so that a NaN width also counts as no rectangle; the outputs then stay
    // untouched.
    if (!(rect.w > 0.0f)) return 0;
    if (x != nullptr) *x = rect.x;
    if (y != nullptr) *y = rect.y;
    if (w != nullptr) *w = rect.w;
    if (h != nullptr) *h = rect.h;
    return 1;
}

} // extern "C"
