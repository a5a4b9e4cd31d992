#pragma once
// The editor's four panel entry points as the table the effect model installs. The effect model never links
// the editor; whatever links both (host view, snapshot tool, tests) hands it this table at start-up.

#include "desktop/shaper_panel_link.h"

namespace quarnel::editor {

// [any thread] The real create, destroy, draw and hit functions.
desktop::ShaperPanelEntryPoints shaperPanelEntryPoints();

} // namespace quarnel::editor
