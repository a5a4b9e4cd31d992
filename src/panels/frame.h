#pragma once

// The object the host view keeps for the lifetime of the editor. Once per display frame it scales the
// content to the view, lays out the dock, fills the background, filters the pointer for the content, lets
// the content draw, runs the dock on top and collects where native menus are to open.

#include "nanovg.h"
#include "panels/context.h"
#include "panels/dock.h"
#include "panels/records/panel_records.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quarnel::app::panels {

class PanelFrame {
public:
    // The effect-specific content, called once per frame under the content scale and scissor.
    using DrawContent = void (*)(PanelContext&);

    float designSize[2] = {720, 420};
    float contentSize[2] = {0, 0}; // view size of the last frame divided by its scale
    std::function<bool(uint32_t)> isPublished;
    std::function<float(uint32_t)> defaultValue;
    std::vector<PanelContext::MenuAnchor> anchors; // view units, registered in the last frame
    std::string pendingMenu;
    int32_t pendingChoice = -1;
    bool suppressUntilRelease = false;
    Dock dock;
    // Seconds for the context's time; the steady clock when unset (tests replace it).
    std::function<double()> clock;

    // [main thread] Draws one frame into a view of width x height view units. input, callbacks and meter may
    // each be null. True when the panel wants another frame soon.
    bool draw(NVGcontext* vg, float width, float height, const QNPanelInput* input,
              const QNPanelCallbacks* callbacks, const QNPanelMeter* meter, DrawContent drawContent,
              NVGcolor top, NVGcolor bottom);

    // [main thread] The content scale for a view size: view units per content unit, 1.18...2.2.
    float contentScale(float width, float height) const;
};

} // namespace quarnel::app::panels
