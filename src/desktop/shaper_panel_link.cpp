/*
 * Holds one process-wide table of panel functions, which callers read by reference.
 */
#include "desktop/shaper_panel_link.h"

namespace quarnel::desktop {
namespace {

ShaperPanelEntryPoints gEntryPoints;

} // namespace

void installShaperPanel(const ShaperPanelEntryPoints& entryPoints) {
    // Copied without a lock; references already handed out see the new entries.
    gEntryPoints = entryPoints;
}

const ShaperPanelEntryPoints& shaperPanel() {
    return gEntryPoints;
}

} // namespace quarnel::desktop
