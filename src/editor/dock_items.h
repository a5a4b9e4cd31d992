#pragma once
// The shaper's dock: the knobs and drop-down menus declared anew in every frame, grouped into the TIMING,
// MIDI and SHAPE tabs. Every edit goes through the context's gestures, so the host records it like any
// other automation.

#include "panels/dock.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quarnel::app::panels {
struct PanelContext;
}

namespace quarnel::editor {

// Group tags of the dock's tabs.
enum DockTag : int32_t { kTimingTag = 0, kMidiTag = 1, kShapeTag = 2 };

// [main thread] Declares the frame's controls. trigger and span are the rounded parameter values;
// receivesMidi adds the MIDI tab and the MIDI trigger modes.
void dockItems(app::panels::PanelContext& context, int32_t trigger, int32_t span, bool receivesMidi);

// [main thread] A knob for parameter `id` with its current position, default and value text.
app::panels::DockItem knobItem(app::panels::PanelContext& context, uint32_t id, int32_t tag);

// [main thread] A menu item; `choices` is moved in.
app::panels::DockItem menuItem(std::string key, std::string label, std::string valueText,
                               std::vector<std::string> choices, int32_t selected, int32_t tag,
                               std::function<void(app::panels::PanelContext&, int32_t)> onChoose);

} // namespace quarnel::editor
