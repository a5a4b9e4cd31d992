#pragma once

// The dock: a band of knobs and drop-down menus along the bottom of the editor. The content declares the
// controls anew every frame as DockItem records; the dock lays them out in pages of equal cells, handles
// knob drags, resets and page swipes, draws itself and registers where native menus are to open. Only the
// layout of the last frame and the state of a running drag survive between frames.

#include "panels/context.h"
#include "panels/records/panel_records.h"
#include "panels/theme.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quarnel::app::panels {

enum class DockItemKind : int32_t { Knob = 0, Menu = 2 };

// One control, built by the content and moved into the frame's item list.
struct DockItem {
    DockItemKind kind = DockItemKind::Knob;
    std::string key;       // unique within the frame; identifies the control across frames
    std::string label;     // caption under the control
    std::string valueText; // knob: the value as text; menu: the current entry
    int32_t tag = 0;       // consecutive items with the same tag form one group
    bool enabled = true;
    float value = 0;           // knob position, normalized 0...1
    float defaultValue = -1;   // position a double click restores; negative for none
    std::vector<uint32_t> ids; // parameter ids an edit touches, each with its own gesture
    std::function<void(PanelContext&, float)> onChange;
    std::vector<std::string> choices;
    int32_t selected = -1;
    std::function<void(PanelContext&, int32_t)> onChoose;
    std::string group; // tab name; empty for the default
};

// A run of consecutive items with the same tag.
struct DockGroup {
    int32_t count = 0;
    std::string tabName; // the group of its first item
};

struct DockRect {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;

    // [any thread] Left and top edges inclusive, right and bottom exclusive.
    bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

struct DockPoint {
    float x = 0;
    float y = 0;
};

class Dock {
public:
    // One laid-out cell: its rectangle on its own page, view units.
    struct Placed {
        std::string key;
        float x = 0;
        float y = 0;
        float w = 0;
        float h = 0;
        int32_t page = 0;
        float room = 0; // width between the neighbouring cells' midpoints: the most a menu field may take
    };

    // Layout, view units.
    float uiScale = 0.8f;
    float bandHeight = 0;
    int32_t activePage = 0;
    int32_t pageCount = 1;
    float scroll = 0;
    std::vector<DockRect> hitRects;
    std::vector<Placed> placed;
    DockRect presetRect;
    // Where the content wants the preset selector's top left corner, view units; negative for the place
    // under the header. Never above the header.
    DockPoint presetOrigin{-1.0f, -1.0f};
    float headerHeight = 8;
    float openAmount = 1;
    float insetRight = 0;
    bool foldAside = false;
    int32_t rows = 1;
    int32_t columns = 1;
    std::vector<DockGroup> groups;
    DockRect band;
    DockRect grid;
    std::vector<std::string> pageNames;
    // Fold bands handed over by the frame, in the host's drawing space.
    float foldY[2] = {0, 0};
    bool foldYOn = false;
    float foldX[2] = {0, 0};

    // Interaction.
    bool captured = false;
    std::string activeKey;
    int32_t dragMode = 0; // 0 undecided, 1 value drag, 2 page swipe
    DockPoint pressPoint;
    DockPoint lastPoint;
    float scrollAtPress = 0;
    float dragValue = 0;
    std::vector<uint32_t> gestureIds;
    bool expanded = true;
    DockRect controlsRect;
    std::vector<DockRect> pageTabRects;

    // [main thread] Sizes the band from the previous frame's groups, before the content draws.
    void plan(float w, float h);
    // [main thread] True when a press at (x, y), view units, belongs to the dock.
    bool hit(float x, float y) const;
    // [main thread] The layout pass that starts every run: groups, band, grid, pages and cells. fieldWidths
    // (view units, one for each item, or empty) are the widths the menus' fields want: the grid widens, as
    // far as the view allows, so that a row's cells leave each menu its field.
    void layout(const std::vector<DockItem>& items, float w, float h,
                const std::vector<float>& fieldWidths = {});
    // [main thread] Lays out, handles the pointer, draws the band, the controls, the page selector and the
    // preset selector, and appends menu anchors (view units). True while a drag or an animation runs.
    bool run(NVGcontext* vg, PanelContext& context, std::vector<DockItem>& items, float w, float h,
             const QNPanelInput& input, bool pressInDock, const char* presetName,
             std::vector<PanelContext::MenuAnchor>& anchors);

    // [main thread] The name of the page shown, or empty when there is none.
    std::string activePageName() const;

private:
    float pageWidth() const;
    // The part of the band where cells are drawn (and clipped): the grid and the captions under it.
    DockRect shownArea() const;
    bool easeOpenAmount();
    bool easeScroll();
    void closeGestures(PanelContext& context);
    void handlePointer(PanelContext& context, std::vector<DockItem>& items, const QNPanelInput& input,
                       bool pressInDock);
    void drawBand(NVGcontext* vg, const KSTUITheme& theme, std::vector<DockItem>& items,
                  std::vector<PanelContext::MenuAnchor>& anchors, bool busy);
    void drawPageSelector(NVGcontext* vg, const KSTUITheme& theme);
    void drawPresetSelector(NVGcontext* vg, const KSTUITheme& theme, float w, const char* presetName);

    // The field a menu cell draws: centred on its cell, as wide as its longest entry where the room allows.
    DockRect menuField(const Placed& cell, size_t item, float shiftX) const;

    std::vector<size_t> placedItems_; // index into this frame's items of each placed cell
    std::vector<float> fieldWidths_;  // this frame's menu field widths, view units, by item
    // A menu's widest entry as last measured, in design units, kept while its entries, the scale and the
    // renderer stay the same: measuring every entry's text again each frame took a tenth of the frame.
    struct MeasuredField {
        const NVGcontext* vg = nullptr;
        float scale = 0;
        std::string valueText;
        std::vector<std::string> choices;
        float widest = 0;
    };
    std::vector<MeasuredField> measuredFields_; // by item
    bool pressOnCell_ = false;                  // the press started on a control's cell
    bool swiping_ = false;                      // a page swipe holds the scroll
    bool openChanged_ = false;                  // the band folded or opened in this run
};

// [main thread] Draws one control into a cell of 80 x 94 design units; the caller has translated and
// scaled the renderer.
// fieldWidth (design units, menus only) sets the drop-down's width; 0 sizes it to its label, at most the
// cell's width less 6.
void drawItem(NVGcontext* vg, const KSTUITheme& theme, const DockItem& item, DockRect cell, bool active,
              float fieldWidth = 0);

} // namespace quarnel::app::panels
