// The dock's run: pointer handling (knob drags, resets, page swipes and page selection) and drawing of the
// band, the controls, the page selector and the preset selector.

#include "panels/dock.h"
#include "panels/kit.h"
#include "panels/theme.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarnel::app::panels {

namespace {

constexpr float kDecideDistance = 6.0f; // pointer travel before a press becomes a drag
constexpr float kFullTravel = 220.0f;   // upward travel that sweeps a knob over its whole range
constexpr float kFineOffset = 44.0f;    // sideways distance beyond which a knob drag turns fine
constexpr float kFineFactor = 0.2f;
constexpr float kOverscrollDamping = 0.35f;
constexpr float kFlickShare = 0.15f; // share of a page width that turns the page on release
constexpr float kEase = 0.3f;
constexpr float kStartAngle = 3.0f * std::numbers::pi_v<float> / 4.0f;
constexpr float kSweepAngle = 3.0f * std::numbers::pi_v<float> / 2.0f;
// A menu cell's drop-down field, design units: its top and height in the cell.
constexpr float kCellWidth = 80.0f; // design width of a cell
constexpr float kMenuFieldTop = 20.0f;
constexpr float kMenuFieldHeight = 30.0f;

NVGcolor white(float alpha) {
    return nvgRGBAf(1.0f, 1.0f, 1.0f, alpha);
}

NVGcolor withAlpha(NVGcolor c, float alpha) {
    c.a = alpha;
    return c;
}

bool hasFont(const KSTUITheme& theme) {
    return theme.fontLabel >= 0 || theme.fontRegular >= 0;
}

DockItem* findItem(std::vector<DockItem>& items, const std::string& key) {
    if (key.empty()) return nullptr;
    for (DockItem& item : items)
        if (item.key == key) return &item;
    return nullptr;
}

float unitClamp(float v) {
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

} // namespace

float Dock::pageWidth() const {
    return std::max(grid.w, 1.0f);
}

DockRect Dock::menuField(const Placed& cell, size_t item, float shiftX) const {
    const float natural = item < fieldWidths_.size() ? fieldWidths_[item] : 0.0f;
    // The field may take the room between its neighbours less a gap, and never less than its own cell.
    const float room = std::max(cell.room - 6.0f * uiScale, (kCellWidth - 6.0f) * uiScale);
    const float width = natural > 0.0f ? std::min(natural, room) : (kCellWidth - 6.0f) * uiScale;
    const float cx = cell.x + shiftX + cell.w * 0.5f;
    return {cx - width * 0.5f, cell.y + kMenuFieldTop * uiScale, width, kMenuFieldHeight * uiScale};
}

DockRect Dock::shownArea() const {
    // The captions of the bottom row reach a little below the grid.
    return {grid.x, grid.y, std::max(grid.w, 0.0f), std::max(grid.h + 6.0f, 0.0f)};
}

bool Dock::run(NVGcontext* vg, PanelContext& context, std::vector<DockItem>& items, float w, float h,
               const QNPanelInput& input, bool pressInDock, const char* presetName,
               std::vector<PanelContext::MenuAnchor>& anchors) {
    openChanged_ = false;
    const bool openMoving = easeOpenAmount();
    // Each menu's field wants the width of its longest entry, so it keeps one size whatever is chosen.
    const KSTUITheme theme = kit::theme(vg);
    fieldWidths_.assign(items.size(), 0.0f);
    if (vg != nullptr) {
        if (measuredFields_.size() < items.size()) measuredFields_.resize(items.size());
        bool scaled = false;
        for (size_t i = 0; i < items.size(); ++i) {
            const DockItem& item = items[i];
            if (item.kind != DockItemKind::Menu) continue;
            MeasuredField& field = measuredFields_[i];
            if (field.vg != vg || field.scale != uiScale || field.valueText != item.valueText ||
                field.choices != item.choices) {
                // Measured at the cells' scale: the renderer rounds each glyph's advance to whole pixels,
                // so a width measured at another scale would not hold the label drawn at this one.
                if (!scaled) {
                    nvgSave(vg);
                    nvgScale(vg, uiScale, uiScale);
                    scaled = true;
                }
                float widest = kit::dropdownWidth(vg, theme, kMenuFieldHeight, item.valueText.c_str());
                for (const std::string& choice : item.choices)
                    widest =
                        std::max(widest, kit::dropdownWidth(vg, theme, kMenuFieldHeight, choice.c_str()));
                field = {vg, uiScale, item.valueText, item.choices, widest};
            }
            fieldWidths_[i] = field.widest * uiScale;
        }
        if (scaled) nvgRestore(vg);
    }
    layout(items, w, h, fieldWidths_);
    if (bandHeight > 0.0f) {
        controlsRect = {};
        if (foldAside && openAmount < 0.95f) {
            controlsRect = {w * 0.5f - 36.0f, h - 30.0f, 72.0f, 30.0f};
            hitRects.push_back(controlsRect);
        }
    }
    handlePointer(context, items, input, pressInDock);
    const bool scrollMoving = easeScroll();
    const bool busy = captured || openMoving || scrollMoving || openChanged_;

    if (vg != nullptr) {
        if (bandHeight > 0.0f) drawBand(vg, theme, items, anchors, busy);
        drawPageSelector(vg, theme);
        drawPresetSelector(vg, theme, w, presetName);
    }
    return busy;
}

bool Dock::easeOpenAmount() {
    const float target = foldAside && !expanded ? 0.0f : 1.0f;
    if (openAmount == target) return false;
    openAmount += (target - openAmount) * kEase;
    if (std::fabs(target - openAmount) < 0.01f || !std::isfinite(openAmount)) openAmount = target;
    return true;
}

bool Dock::easeScroll() {
    if (swiping_) return false;
    const float target = static_cast<float>(activePage) * pageWidth();
    if (scroll == target) return false;
    scroll += (target - scroll) * kEase;
    if (std::fabs(target - scroll) < 0.5f || !std::isfinite(scroll)) scroll = target;
    return true;
}

void Dock::closeGestures(PanelContext& context) {
    for (uint32_t id : gestureIds)
        context.endGesture(id);
    gestureIds.clear();
}

void Dock::handlePointer(PanelContext& context, std::vector<DockItem>& items, const QNPanelInput& input,
                         bool pressInDock) {
    const DockPoint pointer{input.x, input.y};

    if (pressInDock && input.pressed) {
        // A press that follows a release the host never reported still closes what the old one opened.
        closeGestures(context);
        captured = true;
        dragMode = 0;
        swiping_ = false;
        pressPoint = lastPoint = pointer;
        scrollAtPress = scroll;
        activeKey.clear();
        pressOnCell_ = false;

        const float pw = pageWidth();
        float nearest = 0.0f;
        // Only what is drawn takes a press: cells are clipped to the grid, so a press in the band's side
        // margin never reaches a cell of the neighbouring page that lies there out of view.
        const bool onGrid = shownArea().contains(pointer.x, pointer.y);
        for (const Placed& cell : placed) {
            if (!onGrid) break;
            const float sx = cell.x + static_cast<float>(cell.page) * pw - scroll;
            if (!DockRect{sx, cell.y, cell.w, cell.h}.contains(pointer.x, pointer.y)) continue;
            const float d =
                std::hypot(pointer.x - (sx + cell.w * 0.5f), pointer.y - (cell.y + cell.h * 0.5f));
            if (!pressOnCell_ || d < nearest) {
                nearest = d;
                activeKey = cell.key;
                pressOnCell_ = true;
            }
        }
        // Menus react to the host's native menu only; disabled controls not at all.
        DockItem* item = findItem(items, activeKey);
        if (item == nullptr || !item->enabled || item->kind == DockItemKind::Menu) activeKey.clear();
        item = findItem(items, activeKey);

        if (item != nullptr && input.doubleClick && item->kind == DockItemKind::Knob &&
            item->defaultValue >= 0.0f && item->onChange) {
            // The callable may declare items into the same list; nothing of the item is touched after it.
            const std::vector<uint32_t> ids = item->ids;
            const auto onChange = item->onChange;
            for (uint32_t id : ids)
                context.beginGesture(id);
            onChange(context, item->defaultValue);
            for (uint32_t id : ids)
                context.endGesture(id);
            activeKey.clear();
        }
    } else if (captured) {
        // The button is up without a reported release, or a new press landed elsewhere: the host lost the
        // release, so the drag ends here rather than holding the pointer and its gestures for ever.
        const bool released = input.released || !input.down || input.pressed;
        DockItem* item = findItem(items, activeKey);
        const float dx = pointer.x - pressPoint.x;
        const float dy = pointer.y - pressPoint.y;
        const float pw = pageWidth();

        if (dragMode == 0) {
            if (std::fabs(dx) > kDecideDistance || std::fabs(dy) > kDecideDistance) {
                dragMode = std::fabs(dx) > std::fabs(dy) ? 2 : 1;
                if (dragMode == 1 && item != nullptr && item->kind == DockItemKind::Knob) {
                    dragValue = unitClamp(item->value);
                    gestureIds = item->ids;
                    for (uint32_t id : gestureIds)
                        context.beginGesture(id);
                }
                // Steps count from here, so the deciding frame changes no value.
                lastPoint = pointer;
                swiping_ = dragMode == 2;
            }
        } else if (dragMode == 1 && item != nullptr && item->kind == DockItemKind::Knob && item->onChange &&
                   pointer.y != lastPoint.y) {
            // A frame without vertical travel (a held pointer, the release) would only repeat the last
            // value to the host, many times a second.
            float step = (lastPoint.y - pointer.y) / kFullTravel;
            if (std::fabs(dx) > kFineOffset) step *= kFineFactor;
            // Each step adds to the clamped value, so dragging back past an end takes effect at once.
            dragValue = unitClamp(dragValue + step);
            const auto onChange = item->onChange;
            onChange(context, dragValue);
            lastPoint = pointer;
        }
        if (dragMode == 2) {
            float s = scrollAtPress - dx;
            const float end = static_cast<float>(pageCount - 1) * pw;
            if (s < 0.0f)
                s *= kOverscrollDamping;
            else if (s > end)
                s = end + (s - end) * kOverscrollDamping;
            if (std::isfinite(s)) scroll = s;
        }

        if (released) {
            if (foldAside && !pressOnCell_) {
                if (!expanded &&
                    ((dragMode == 0 && controlsRect.contains(pointer.x, pointer.y)) || dy < -20.0f)) {
                    expanded = true;
                    openChanged_ = true;
                } else if (expanded && dy > 40.0f) {
                    expanded = false;
                    openChanged_ = true;
                }
            }
            if (dragMode == 2) {
                int32_t k = 0;
                if (dx > kFlickShare * pw)
                    k = -1;
                else if (dx < -kFlickShare * pw)
                    k = 1;
                const float page = std::round(scroll / pw);
                const int32_t base =
                    std::isfinite(page) ? static_cast<int32_t>(std::clamp(page, -1.0f, 4096.0f)) : 0;
                activePage = std::clamp(base + k, 0, pageCount - 1);
            } else if (dragMode == 0 && pageCount >= 2) {
                // The selector whose own area holds the tap wins; the widened areas, which overlap their
                // neighbours' own areas, only decide taps outside every selector (the last one found wins).
                int32_t chosen = -1;
                for (size_t i = 0; i < pageTabRects.size() && chosen < 0; ++i)
                    if (pageTabRects[i].contains(pointer.x, pointer.y)) chosen = static_cast<int32_t>(i);
                for (size_t i = 0; i < pageTabRects.size() && chosen < 0; ++i) {
                    const DockRect& r = pageTabRects[i];
                    if (DockRect{r.x - 4.0f, r.y - 8.0f, r.w + 8.0f, r.h + 16.0f}.contains(pointer.x,
                                                                                           pointer.y))
                        activePage = std::clamp(static_cast<int32_t>(i), 0, pageCount - 1);
                }
                if (chosen >= 0) activePage = std::clamp(chosen, 0, pageCount - 1);
            }
            closeGestures(context);
            captured = false;
            swiping_ = false;
            activeKey.clear();
            dragMode = 0;
        }
    }
    // No gesture outlives the capture.
    if (!captured) closeGestures(context);
}

void Dock::drawBand(NVGcontext* vg, const KSTUITheme& theme, std::vector<DockItem>& items,
                    std::vector<PanelContext::MenuAnchor>& anchors, bool busy) {
    if (openAmount > 0.02f) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, band.x, band.y, band.w, band.h, 14.0f);
        nvgFillColor(vg, withAlpha(theme.surface, 0.78f));
        nvgFill(vg);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, band.x + 0.5f, band.y + 0.5f, band.w - 1.0f, band.h - 1.0f, 14.0f);
        nvgStrokeColor(vg, white(0.11f));
        nvgStrokeWidth(vg, 1.0f);
        nvgStroke(vg);
    }

    if (controlsRect.w > 0.0f && openAmount < 0.5f) {
        const char* label = "CONTROLS";
        const float bw = std::ceil(theme::measure(vg, label, 12.0f, false, 0.0f)) + 16.0f;
        kst_ui_button(vg, &theme, controlsRect.x + (controlsRect.w - bw) * 0.5f,
                      controlsRect.y + controlsRect.h - 26.0f, bw, 22.0f, 6.0f, label, KSTUIState::Normal, 0,
                      0, 1);
    }

    const float pw = pageWidth();
    const DockRect shown = shownArea();
    nvgSave(vg);
    nvgScissor(vg, shown.x, shown.y, shown.w, shown.h);
    for (size_t i = 0; i < placed.size(); ++i) {
        const Placed& cell = placed[i];
        const float sx = cell.x + static_cast<float>(cell.page) * pw - scroll;
        if (sx >= grid.x + grid.w || sx + cell.w <= grid.x) continue;
        const DockItem& item = items[placedItems_[i]];
        const bool active = captured && dragMode != 0 && item.key == activeKey;
        const float fieldWidth = item.kind == DockItemKind::Menu && placedItems_[i] < fieldWidths_.size() &&
                                         fieldWidths_[placedItems_[i]] > 0.0f
                                     ? menuField(cell, placedItems_[i], 0.0f).w / uiScale
                                     : 0.0f;
        nvgSave(vg);
        nvgTranslate(vg, sx, cell.y);
        nvgScale(vg, uiScale, uiScale);
        drawItem(vg, theme, item, {0.0f, 0.0f, 80.0f, 94.0f}, active, fieldWidth);
        nvgRestore(vg);
    }
    nvgRestore(vg);

    // While pages slide or a drag runs no menu can be opened.
    if (busy) return;
    for (size_t i = 0; i < placed.size(); ++i) {
        const Placed& cell = placed[i];
        const DockItem& item = items[placedItems_[i]];
        if (item.kind != DockItemKind::Menu || !item.enabled || !item.onChoose) continue;
        const float sx = cell.x + static_cast<float>(cell.page) * pw - scroll;
        if (sx < grid.x - 4.0f || sx + cell.w > grid.x + grid.w + 4.0f) continue;
        // The anchor is the field as drawn, so the host's menu opens on a click anywhere on it.
        const DockRect field = menuField(cell, placedItems_[i], sx - cell.x);
        PanelContext::MenuAnchor anchor;
        anchor.name = item.key;
        anchor.x = field.x;
        anchor.y = field.y;
        anchor.w = field.w;
        anchor.h = field.h;
        anchor.choices = item.choices;
        anchor.selected = item.selected;
        anchor.onChoose = item.onChoose;
        anchors.push_back(std::move(anchor));
    }
}

void Dock::drawPageSelector(NVGcontext* vg, const KSTUITheme& theme) {
    pageTabRects.clear();
    if (pageCount < 2 || openAmount <= 0.5f || bandHeight <= 0.0f) return;
    const float y0 = band.y + band.h - 21.0f;
    const float x0 = band.x + 10.0f;
    const float x1 = band.x + band.w - 10.0f;
    const size_t pages = pageNames.size();

    float tabWidth = 0.0f;
    for (const std::string& name : pageNames)
        tabWidth =
            std::max(tabWidth, std::ceil(theme::measure(vg, name.c_str(), 12.0f, false, 0.0f)) + 16.0f);
    const float total = static_cast<float>(pages) * tabWidth + static_cast<float>(pages - 1) * 6.0f;

    if (total <= x1 - x0) {
        float x = std::round((x0 + x1) * 0.5f - total * 0.5f);
        for (size_t i = 0; i < pages; ++i) {
            kst_ui_button(vg, &theme, x, y0 - 11.0f, tabWidth, 22.0f, -1.0f, pageNames[i].c_str(),
                          KSTUIState::Normal, static_cast<int32_t>(i) == activePage ? 1 : 0, 0, 1);
            pageTabRects.push_back({x, y0 - 11.0f, tabWidth, 22.0f});
            x += tabWidth + 6.0f;
        }
        return;
    }

    // Too many or too wide names: dots whose light follows the scroll.
    const float cx = (x0 + x1) * 0.5f;
    const float position = scroll / pageWidth();
    for (size_t i = 0; i < pages; ++i) {
        const float x = cx - 18.0f * static_cast<float>(pages - 1) * 0.5f + 18.0f * static_cast<float>(i);
        const float e = std::fabs(position - static_cast<float>(i));
        nvgBeginPath(vg);
        nvgCircle(vg, x, y0, 3.5f);
        nvgFillColor(vg, white(e < 1.0f ? 0.28f + 0.62f * (1.0f - e) : 0.28f));
        nvgFill(vg);
        pageTabRects.push_back({x - 9.0f, y0 - 11.0f, 18.0f, 22.0f});
    }
}

void Dock::drawPresetSelector(NVGcontext* vg, const KSTUITheme& theme, float w, const char* presetName) {
    presetRect = {};
    if (presetName == nullptr) return;
    const char* label = presetName[0] != '\0' ? presetName : "Preset";
    const bool placed = std::isfinite(presetOrigin.x) && std::isfinite(presetOrigin.y) &&
                        presetOrigin.x >= 0.0f && presetOrigin.y >= 0.0f;
    const float x = placed ? presetOrigin.x : 8.0f;
    const float y = placed ? std::max(presetOrigin.y, headerHeight) : headerHeight;
    // Placed by the content, the field still ends within the left 0.6 of the view, clear of what the
    // content keeps right of that.
    const float room = std::max(0.6f * w - (placed ? x : 0.0f), 80.0f);
    const float drawn = kst_ui_dropdown(vg, &theme, x, y, room, 30.0f, label, KSTUIState::Normal, 0);
    // A slightly larger target for the host's click.
    presetRect = {x - 2.0f, y - 7.0f, drawn + 4.0f, 44.0f};
}

void drawItem(NVGcontext* vg, const KSTUITheme& theme, const DockItem& item, DockRect cell, bool active,
              float fieldWidth) {
    if (vg == nullptr) return;
    const float cx = cell.x + cell.w * 0.5f;
    const bool text = hasFont(theme);

    if (item.kind == DockItemKind::Menu) {
        const KSTUIState state =
            !item.enabled ? KSTUIState::Disabled : (active ? KSTUIState::Active : KSTUIState::Normal);
        if (fieldWidth > 0.0f) {
            kit::dropdownField(vg, theme, cx - fieldWidth * 0.5f, cell.y + kMenuFieldTop, fieldWidth,
                               kMenuFieldHeight, item.valueText.c_str(), state);
        } else {
            const float maxWidth = cell.w - 6.0f;
            const float measured = kst_ui_dropdown(vg, &theme, -10000.0f, cell.y + kMenuFieldTop, maxWidth,
                                                   kMenuFieldHeight, item.valueText.c_str(), state, 0);
            kst_ui_dropdown(vg, &theme, cx - std::min(measured, maxWidth) * 0.5f, cell.y + kMenuFieldTop,
                            maxWidth, kMenuFieldHeight, item.valueText.c_str(), state, 0);
        }
        if (text)
            theme::text(vg, item.label.c_str(), cx, cell.y + 58.0f, 11.0f, false, white(0.5f),
                        NVG_ALIGN_CENTER | NVG_ALIGN_TOP, 0.0f);
        return;
    }

    const float cy = cell.y + 31.0f;
    const float v = std::isnan(item.value) ? 0.0f : item.value;
    const float theta = v < 0.0f ? kStartAngle : kStartAngle + kSweepAngle * std::min(v, 1.0f);
    const bool capVisible = theme.capFill.a > 0.0f;
    nvgLineCap(vg, NVG_ROUND);

    nvgBeginPath(vg);
    nvgArc(vg, cx, cy, 23.0f, kStartAngle, kStartAngle + kSweepAngle, NVG_CW);
    nvgStrokeColor(vg, white(active ? 0.2f : 0.12f));
    nvgStrokeWidth(vg, 2.5f);
    nvgStroke(vg);

    if (item.enabled && std::fabs(theta - kStartAngle) > 0.01f) {
        nvgBeginPath(vg);
        nvgArc(vg, cx, cy, 23.0f, kStartAngle, theta, NVG_CW);
        nvgStrokeColor(vg, theme.accent);
        nvgStrokeWidth(vg, 2.5f);
        nvgStroke(vg);
    }

    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, 18.0f);
    nvgFillColor(vg, capVisible ? theme.capFill : white(active ? 0.16f : 0.1f));
    nvgFill(vg);
    nvgStrokeColor(vg, white(0.22f));
    nvgStrokeWidth(vg, 1.0f);
    nvgStroke(vg);

    const float ux = std::cos(theta);
    const float uy = std::sin(theta); // y points down, so a clockwise angle grows downwards
    const auto pointerLine = [&] {
        nvgBeginPath(vg);
        nvgMoveTo(vg, cx + ux * 5.4f, cy + uy * 5.4f);
        nvgLineTo(vg, cx + ux * 15.84f, cy + uy * 15.84f);
    };
    if (capVisible) {
        pointerLine();
        nvgStrokeColor(vg, nvgRGBA(24, 26, 36, 220));
        nvgStrokeWidth(vg, 4.6f);
        nvgStroke(vg);
    }
    pointerLine();
    nvgStrokeColor(vg, white(item.enabled ? 0.95f : 0.4f));
    nvgStrokeWidth(vg, 2.2f);
    nvgStroke(vg);

    if (!text) return;
    theme::text(vg, item.label.c_str(), cx, cy + 29.0f, 11.0f, false, white(0.5f),
                NVG_ALIGN_CENTER | NVG_ALIGN_TOP, 0.0f);
    const NVGcolor valueColour = theme.valueText.a > 0.0f ? theme.valueText : white(0.94f);
    theme::text(vg, item.valueText.c_str(), cx, cy + 29.0f + (item.label.empty() ? 0.0f : 14.0f), 13.0f,
                false, valueColour, NVG_ALIGN_CENTER | NVG_ALIGN_TOP, 0.0f);
}

} // namespace quarnel::app::panels
