#pragma once

// The per-frame context of the immediate-mode panel: built on the stack by PanelFrame::draw, handed by
// reference to the content and the dock, gone when the frame ends. It reads parameter values from the
// host, turns edits into paired host gestures and collects the frame's dock items and menu anchors.

#include "panels/meters.h"
#include "panels/records/panel_records.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct NVGcontext;

namespace quarnel::app::panels {

struct DockItem;

struct PanelContext {
    // Where the host is to open a native menu, and what to do with the choice.
    struct MenuAnchor {
        std::string name; // the dock item's key; choices are matched to anchors by this name only
        float x = 0;      // view units
        float y = 0;
        float w = 0;
        float h = 0;
        std::vector<std::string> choices;
        int32_t selected = -1;
        std::function<void(PanelContext&, int32_t)> onChoose;
    };

    NVGcontext* vg = nullptr;
    float width = 0; // content units
    float height = 0;
    float scale = 1;    // view units per content unit
    float pointerX = 0; // content units
    float pointerY = 0;
    bool pointerInside = false; // inside the view and not owned by the dock
    double time = 0;            // steady-clock seconds at the start of the frame
    double sampleRate = 48000;
    float pixelScale = 2;
    bool splitView = false;
    float dockHeight = 0;     // content units; 0 when the dock is folded aside
    float dockInsetRight = 0; // content units, set by the content
    // Top left corner of the preset selector, content units, set by the content; negative keeps the
    // dock's own place under the header.
    float presetX = -1;
    float presetY = -1;
    std::map<int32_t, std::string> groupNames; // tab name by dock item tag
    std::string currentGroup;                  // tab given to items declared without one
    std::string activeTab;
    const QNPanelCallbacks* callbacks = nullptr;
    QNPanelInput input{}; // filtered for the content
    plugins::PluginInstance::InsertMeter meter{};
    std::vector<MenuAnchor>* anchors = nullptr;
    std::vector<DockItem>* items = nullptr;
    bool animating = false; // set by the content to ask for another frame
    std::function<float(uint32_t)> defaultValue;
    std::function<bool(uint32_t)> isPublished;

    // [main thread] The host's value for a published id (clamped to the parameter's range), else the
    // frame's default for the id; 0 when neither is available.
    float value(uint32_t id) const;
    // [main thread] Opens a host edit gesture carrying the current value (phase 0).
    void beginGesture(uint32_t id);
    // [main thread] One change within an open gesture (phase 1); the value is clamped to the parameter's
    // range and a NaN is dropped.
    void nudge(uint32_t id, float v);
    // [main thread] Closes a host edit gesture with the value the host now holds (phase 2).
    void endGesture(uint32_t id);
    // [main thread] A complete edit: begin, perform, end within one call.
    void set(uint32_t id, float v);
    // [main thread] The host's value of view option 900...912 when it is set (non-negative), else fallback.
    float viewOption(uint32_t id, float fallback) const;
    // [main thread] Declares a dock control for this frame; the item is moved into the frame's list.
    void dockItem(DockItem item);

private:
    bool sends(uint32_t id) const;
};

// Finds the round target nearest to the pointer among several candidates offered in turn.
struct HitPicker {
    const PanelContext* context = nullptr;
    float px = 0; // content units
    float py = 0;
    int32_t bestId = -1;
    float bestDistance = 1e30f;

    // [main thread]
    explicit HitPicker(const PanelContext& context);

    // [main thread] Offers a circle of radius r at (cx, cy), content units. Small targets are still caught
    // within 22 view units; among overlapping targets the one whose edge is nearest wins, the earlier one
    // on a tie.
    void circle(int32_t id, float cx, float cy, float r);
};

} // namespace quarnel::app::panels
