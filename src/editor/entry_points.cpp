/*
 * Fills a fresh table with the addresses of the panel's four C functions; no panel is created
 * here.
 */
#include "editor/entry_points.h"

namespace quarnel::editor {

desktop::ShaperPanelEntryPoints shaperPanelEntryPoints() {
    desktop::ShaperPanelEntryPoints table;
    table.create = &QNShaperPanelCreate;
    table.destroy = &QNShaperPanelDestroy;
    table.draw = &QNShaperPanelDraw;
    table.hit = &QNShaperPanelHit;
    return table;
}

} // namespace quarnel::editor
