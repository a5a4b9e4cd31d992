/*
 * Draws one frame of a panel in layers: a background gradient, the content callback's drawing, the
 * title header, then the dock. Host folds, pointer and meter values first go into a PanelContext;
 * through it the content can add dock items, menu anchors and placement values, which the dock
 * receives afterwards. Content works in view units divided by a scale, the dock in plain view
 * units, so values crossing between them are converted. Anchors, a pending menu choice and the
 * long-press state carry over between frames.
 */
#include "panels/frame.h"

#include "panels/kit.h"
#include "panels/theme.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace quarnel::app::panels {

namespace {

constexpr float kMinScale = 1.18f;
constexpr float kMaxScale = 2.2f;

// Zero, negative, infinite and NaN sizes all come out as 0, so the size arithmetic starts from a
// finite number.
float usable(float v) {
    return std::isfinite(v) && v > 0.0f ? v : 0.0f;
}

// Steady time does not jump when the wall clock is set; its epoch is arbitrary, so only
// differences between readings mean anything.
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A null meter yields the default-constructed one. Each copy takes the whole source array, so the
// destination arrays must be at least as long.
plugins::PluginInstance::InsertMeter meterOf(const QNPanelMeter* meter) {
    plugins::PluginInstance::InsertMeter m;
    if (meter == nullptr) return m;
    m.active = meter->active != 0;
    std::copy(std::begin(meter->peak), std::end(meter->peak), m.peak);
    std::copy(std::begin(meter->level), std::end(meter->level), m.level);
    m.gainReduction = meter->gainReduction;
    m.hasSecond = meter->hasSecond != 0;
    std::copy(std::begin(meter->peak2), std::end(meter->peak2), m.peak2);
    std::copy(std::begin(meter->level2), std::end(meter->level2), m.level2);
    return m;
}

// Folds arrive in the host's drawing space; the globals hold them in renderer space for the text helpers.
void applyFolds(NVGcontext* vg, const QNPanelCallbacks* callbacks, Dock& dock) {
    if (callbacks == nullptr) {
        // The globals and the dock outlive a frame, so all are reset here; otherwise folds of an
        // earlier frame would stay in force.
        theme::gFoldTop = theme::gFoldBottom = theme::gFoldLeft = theme::gFoldRight = 0.0f;
        theme::gMeterColumnPt = 0.0f;
        dock.foldY[0] = dock.foldY[1] = 0.0f;
        dock.foldYOn = false;
        dock.foldX[0] = dock.foldX[1] = 0.0f;
        dock.foldAside = false;
        return;
    }
    dock.foldY[0] = callbacks->foldY[0];
    dock.foldY[1] = callbacks->foldY[1];
    dock.foldYOn = callbacks->foldYOn != 0;
    // The transform must still be the host's, before draw scales it for the content. With a
    // vertical scale t[3] of 2 and an offset t[5] of 10, a fold edge at 100 lands at 210.
    float t[6] = {1, 0, 0, 1, 0, 0};
    nvgCurrentTransform(vg, t);
    if (callbacks->foldY[1] > callbacks->foldY[0]) {
        theme::gFoldTop = callbacks->foldY[0] * t[3] + t[5];
        theme::gFoldBottom = callbacks->foldY[1] * t[3] + t[5];
    } else {
        theme::gFoldTop = theme::gFoldBottom = 0.0f;
    }
    if (callbacks->foldX[1] > callbacks->foldX[0]) {
        theme::gFoldLeft = callbacks->foldX[0] * t[0] + t[4];
        theme::gFoldRight = callbacks->foldX[1] * t[0] + t[4];
        dock.foldX[0] = callbacks->foldX[0];
        dock.foldX[1] = callbacks->foldX[1];
        dock.foldAside = true;
    } else {
        theme::gFoldLeft = theme::gFoldRight = 0.0f;
        dock.foldX[0] = dock.foldX[1] = 0.0f;
        // Without a horizontal range the host's flag alone decides, while a real range above
        // always folds aside.
        dock.foldAside = callbacks->foldXOn != 0;
    }
    theme::gMeterColumnPt = callbacks->meterColumnPt;
}

// Sets the header height even when no font is loaded, because the dock places the preset selector
// by it; hence this runs before dock.run. A 400 by 300 view is too narrow for the large title and
// gets height 38.
void drawHeader(NVGcontext* vg, const QNPanelCallbacks* callbacks, float w, float h, Dock& dock) {
    dock.headerHeight = 8.0f;
    if (callbacks == nullptr || callbacks->title == nullptr || callbacks->title[0] == '\0') return;
    const KSTUITheme theme = kit::theme(vg);
    const bool text = theme.fontLabel >= 0 || theme.fontRegular >= 0;
    const NVGcolor colour = nvgRGBAf(1.0f, 1.0f, 1.0f, 0.3f);
    const int align = NVG_ALIGN_LEFT | NVG_ALIGN_TOP;
    if (w >= 420.0f && h >= 240.0f) {
        dock.headerHeight = 74.0f;
        if (text) theme::text(vg, callbacks->title, 20.0f, 14.0f, 45.0f, false, colour, align, 0.0f);
        if (callbacks->subtitle != nullptr && callbacks->subtitle[0] != '\0') {
            dock.headerHeight = 84.0f;
            if (text) theme::text(vg, callbacks->subtitle, 22.0f, 60.0f, 15.0f, false, colour, align, 0.0f);
        }
    } else if (h >= 120.0f) {
        dock.headerHeight = 38.0f;
        if (text) theme::text(vg, callbacks->title, 10.0f, 6.0f, 22.0f, false, colour, align, 0.0f);
    }
}

} // namespace

// The tighter axis wins: ratios of 1.5 and 1.3 give 1.3. The result stays within 1.18 to 2.2, so
// draw can divide by it.
float PanelFrame::contentScale(float width, float height) const {
    const float s = std::min(usable(width) / designSize[0], usable(height) / designSize[1]);
    // Never smaller than 1.18 view units per content unit: a small view cuts the content off instead.
    if (!(s >= kMinScale)) return kMinScale;
    return std::min(s, kMaxScale);
}

bool PanelFrame::draw(NVGcontext* vg, float width, float height, const QNPanelInput* input,
                      const QNPanelCallbacks* callbacks, const QNPanelMeter* meter, DrawContent drawContent,
                      NVGcolor top, NVGcolor bottom) {
    if (vg == nullptr) return false;
    const float w = usable(width);
    const float h = usable(height);
    const float s = contentScale(w, h);

    applyFolds(vg, callbacks, dock);
    dock.plan(w, h);
    contentSize[0] = w / s;
    contentSize[1] = h / s;

    nvgBeginPath(vg);
    nvgRect(vg, 0.0f, 0.0f, w, h);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0.0f, 0.0f, 0.0f, h, top, bottom));
    nvgFill(vg);

    QNPanelInput raw{};
    if (input != nullptr) raw = *input;
    // One bad coordinate discards both, which puts the pointer outside the view.
    if (!std::isfinite(raw.x) || !std::isfinite(raw.y)) raw.x = raw.y = -1.0f;
    const bool pressInDock = raw.pressed != 0 && dock.hit(raw.x, raw.y);
    // Read before dock.run can end the capture, so the content does not see the release of a dock
    // drag either.
    const bool dockOwns = pressInDock || dock.captured;

    std::vector<DockItem> items;
    PanelContext context;
    context.vg = vg;
    context.width = contentSize[0];
    context.height = contentSize[1];
    context.scale = s;
    context.time = clock ? clock() : steadySeconds();
    context.sampleRate =
        callbacks != nullptr && callbacks->sampleRate > 0.0 ? callbacks->sampleRate : 48000.0;
    context.pixelScale = callbacks != nullptr && callbacks->pixelScale > 0.0f ? callbacks->pixelScale : 2.0f;
    context.splitView = callbacks != nullptr && callbacks->splitView != 0;
    context.dockHeight = dock.foldAside ? 0.0f : dock.bandHeight / s;
    context.callbacks = callbacks;
    context.meter = meterOf(meter);
    context.anchors = &anchors;
    context.items = &items;
    context.defaultValue = defaultValue;
    context.isPublished = isPublished;

    // Only the content's copy is masked below; the dock still gets raw.
    context.input = raw;
    if (dockOwns) {
        context.input.longPress = 0;
        context.input.down = 0;
        context.input.pressed = 0;
        context.input.released = 0;
        context.input.doubleClick = 0;
    }
    context.pointerX = raw.x / s;
    context.pointerY = raw.y / s;
    context.pointerInside = !dockOwns && raw.x >= 0.0f && raw.x < w && raw.y >= 0.0f && raw.y < h;

    // A choice reported between frames goes to the anchor of the same name from the last frame.
    std::vector<PanelContext::MenuAnchor> previous = std::move(anchors);
    anchors.clear();
    if (pendingChoice >= 0) {
        for (PanelContext::MenuAnchor& anchor : previous) {
            if (anchor.name == pendingMenu && anchor.onChoose &&
                anchor.choices.size() > static_cast<size_t>(pendingChoice))
                anchor.onChoose(context, pendingChoice);
        }
    }
    // Dropped even when no anchor matched, so a stale choice cannot fire in a later frame.
    pendingChoice = -1;
    pendingMenu.clear();

    // A press that became a long press ends there for the content: no further down, and no release.
    if (context.input.longPress) {
        // Stays set across frames until a release arrives, which is swallowed too.
        suppressUntilRelease = true;
        context.input.pressed = 0;
    }
    if (suppressUntilRelease) {
        context.input.down = 0;
        if (context.input.released) {
            suppressUntilRelease = false;
            context.input.released = 0;
        }
    }

    // Asked before dock.run, so a page turned by this frame's pointer reaches the content in the
    // next one.
    context.activeTab = dock.activePageName();
    context.currentGroup.clear();

    nvgSave(vg);
    nvgScale(vg, s, s);
    nvgIntersectScissor(vg, 0.0f, 0.0f, contentSize[0], contentSize[1]);
    if (drawContent != nullptr) drawContent(context);
    nvgRestore(vg);

    drawHeader(vg, callbacks, w, h, dock);

    // Must precede dock.run, which appends its own anchors already in view units.
    for (PanelContext::MenuAnchor& anchor : anchors) {
        anchor.x *= s;
        anchor.y *= s;
        anchor.w *= s;
        anchor.h *= s;
    }
    dock.insetRight = context.dockInsetRight * s;
    // A negative origin tells the dock to use its default place under the header.
    dock.presetOrigin = context.presetX >= 0.0f && context.presetY >= 0.0f
                            ? DockPoint{context.presetX * s, context.presetY * s}
                            : DockPoint{-1.0f, -1.0f};

    // Runs before the return expression, so animating content cannot short-circuit the dock away.
    const bool busy = dock.run(vg, context, items, w, h, raw, pressInDock,
                               callbacks != nullptr ? callbacks->presetName : nullptr, anchors);
    return context.animating || busy;
}

} // namespace quarnel::app::panels
