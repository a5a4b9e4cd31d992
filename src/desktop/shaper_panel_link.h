#pragma once

// The shaper panel's entry points live in the editor library, which sits above the effect model; the
// effect reaches them through a table that whatever links both installs once at start-up (the host view,
// the snapshot tool, tests). Without a table the effect has no panel.

#include "editor/records/shaper_frame.h"

namespace quarnel::desktop {

struct ShaperPanelEntryPoints {
    decltype(&QNShaperPanelCreate) create = nullptr;
    decltype(&QNShaperPanelDestroy) destroy = nullptr;
    decltype(&QNShaperPanelDraw) draw = nullptr;
    decltype(&QNShaperPanelHit) hit = nullptr;
};

// [main thread] once, before any panel is created; a later call replaces the table
void installShaperPanel(const ShaperPanelEntryPoints& entryPoints);

// [main thread] the installed table; every entry is null when none was installed
const ShaperPanelEntryPoints& shaperPanel();

} // namespace quarnel::desktop
