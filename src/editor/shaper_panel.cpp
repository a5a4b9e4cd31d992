#include "editor/shaper_panel.h"

#include "editor/beat_grid.h"
#include "editor/curve_editing.h"
#include "editor/dock_items.h"
#include "editor/dock_texts.h"
#include "panels/context.h"
#include "panels/palette.h"
#include "panels/theme.h"
#include "shaper/param_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quarnel::editor {

using app::panels::HitPicker;
using app::panels::PanelContext;
namespace quarneltheme = app::panels::quarneltheme;
namespace theme = app::panels::theme;

namespace {

// The frame being drawn; set by QNShaperPanelDraw for one call only, since the frame's content function is
// a plain function pointer. Frames are drawn one at a time on the main thread.
ShaperPanel* gPanel = nullptr;
const QNShaperFrame* gData = nullptr;
QNShaperCurveCallback gSetCurve = nullptr;
void* gOwner = nullptr;

// The merged single-lane traces: static so that no frame allocates for them.
float mins[kMaxWaveColumns];
float maxs[kMaxWaveColumns];

NVGcolor paletteColour(int n, float alpha = 1.0f) {
    const quarneltheme::Palette* palette = quarneltheme::currentPalette();
    const int32_t* c = palette->colours[std::clamp(n, 0, 8)];
    return nvgRGBAf(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, alpha);
}

NVGcolor white(float alpha) {
    return nvgRGBAf(1.0f, 1.0f, 1.0f, alpha);
}

NVGcolor alphaByte(NVGcolor c, int alpha) {
    c.a = static_cast<float>(alpha) / 255.0f;
    return c;
}

void sendCurve(const QNShaperCurve& curve, int32_t phase) {
    if (gSetCurve) gSetCurve(gOwner, &curve, phase);
}

// Pointer handling on the curve: hover, press (drag, add, delete), drag steps and release. Works on the
// frame's working curve W and returns the hovered point (−1 for none).
int32_t editCurve(PanelContext& context, ShaperPanel& panel, const QNShaperCurve& working) {
    const Rect& r = panel.curveRect;
    const int32_t count = std::clamp<int32_t>(working.count, 0, 64);

    HitPicker picker(context);
    for (int32_t i = 0; i < count; ++i)
        picker.circle(i, curveToScreenX(r, working.points[i].x), curveToScreenY(r, working.points[i].y),
                      7.0f);
    const int32_t hovered = picker.bestId;

    const float px = context.pointerX;
    const float py = context.pointerY;
    const float curveX = r.w > 0.0f ? (px - r.x) / r.w : 0.0f;
    const float curveY = r.h > 0.0f ? (r.bottom() - py) / r.h : 0.0f;
    const QNPanelInput& input = context.input;

    if (input.pressed && panel.dragIndex < 0) {
        if (hovered >= 0 && !input.doubleClick) {
            panel.dragIndex = hovered;
            panel.dragCurve = working;
            sendCurve(panel.dragCurve, 0);
        } else if (hovered >= 0) {
            QNShaperCurve without;
            if (curveWithoutPoint(working, hovered, without)) {
                for (int32_t phase = 0; phase < 3; ++phase)
                    sendCurve(without, phase);
            }
        } else if (input.doubleClick) {
            const bool inside = r.x <= px && px < r.right() && r.y <= py && py < r.bottom();
            QNShaperCurve added;
            if (inside && curveWithAddedPoint(working, curveX, curveY, added)) {
                for (int32_t phase = 0; phase < 3; ++phase)
                    sendCurve(added, phase);
            }
        }
    }

    if (panel.dragIndex >= 0) {
        if (input.down && panel.dragCurve.count >= 1) {
            dragPointTo(panel.dragCurve, panel.dragIndex, curveX, curveY);
            sendCurve(panel.dragCurve, 1);
            context.animating = true; // frames keep coming while the button is held
        } else {
            sendCurve(panel.dragCurve, 2);
            panel.dragIndex = -1;
        }
    }
    return hovered;
}

// A text's advance and line height (ascender to descender) at a size, in the current drawing space; zero
// without fonts.
struct TextSize {
    float w = 0.0f;
    float h = 0.0f;
};
TextSize textSize(NVGcontext* vg, const char* text, float size, bool bold) {
    TextSize t;
    t.w = theme::measure(vg, text, size, bold, 0.0f);
    if (!(t.w > 0.0f)) return {};
    nvgFontFace(vg, bold ? "sans-bold" : "sans");
    nvgFontSize(vg, size);
    float ascender = 0.0f;
    float descender = 0.0f;
    float lineHeight = 0.0f;
    nvgTextMetrics(vg, &ascender, &descender, &lineHeight);
    t.h = ascender - descender;
    return t;
}

// "100%" under the area's top edge and "50%" above its middle, each moved right past any curve point in
// its way and left out where it does not fit (never drawn over the other or outside the area).
void drawReferenceLabels(NVGcontext* vg, const Rect& r, const QNShaperCurve& curve) {
    constexpr float kSize = 9.0f;
    const NVGcolor colour = white(0.4f);
    const TextSize full = textSize(vg, "100%", kSize, false);
    const TextSize half = textSize(vg, "50%", kSize, false);
    if (!(full.h > 0.0f)) return;
    const float rightLimit = r.right() - 4.0f;

    float fullBottom = r.y;
    const float fullTop = r.y + 4.0f;
    if (fullTop + full.h <= r.bottom() - 2.0f) {
        const float x =
            labelClearOfPoints(curve, r, r.x + 12.0f, fullTop, r.x + 12.0f + full.w, fullTop + full.h);
        if (x + full.w <= rightLimit) {
            theme::text(vg, "100%", x, fullTop, kSize, false, colour, NVG_ALIGN_LEFT | NVG_ALIGN_TOP, 0.0f);
            fullBottom = fullTop + full.h;
        }
    }
    const float halfBottom = r.y + r.h / 2.0f - 3.0f;
    if (halfBottom - half.h >= fullBottom + 2.0f) {
        const float x =
            labelClearOfPoints(curve, r, r.x + 12.0f, halfBottom - half.h, r.x + 12.0f + half.w, halfBottom);
        if (x + half.w <= rightLimit)
            theme::text(vg, "50%", x, halfBottom, kSize, false, colour, NVG_ALIGN_LEFT | NVG_ALIGN_BOTTOM,
                        0.0f);
    }
}

void drawReferenceLines(NVGcontext* vg, const Rect& r) {
    for (float v : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        const float y = std::floor(r.y + r.h - v * r.h) + 0.5f;
        nvgBeginPath(vg);
        nvgMoveTo(vg, r.x, y);
        nvgLineTo(vg, r.right(), y);
        nvgStrokeWidth(vg, 1.0f);
        nvgStrokeColor(vg, white(v == 0.0f || v == 1.0f ? 0.1f : 0.05f));
        nvgStroke(vg);
    }
}

void drawWave(NVGcontext* vg, ShaperPanel& panel, const PanelContext& context, const QNShaperFrame& data) {
    const int32_t n = std::min<int32_t>(data.columns, kMaxWaveColumns);
    const Rect& r = panel.curveRect;
    const bool haveAll = data.minLeft && data.maxLeft && data.minRight && data.maxRight;
    float target = panel.waveZoom;
    if (haveAll) {
        float peak = 0.0f;
        for (int32_t i = 0; i < n; ++i) {
            for (const float* trace : {data.minLeft, data.maxLeft, data.minRight, data.maxRight}) {
                const float v = std::fabs(trace[i]);
                if (v > peak) peak = v; // NaN never wins this comparison
            }
        }
        target = waveZoomTarget(peak, panel.waveZoom);
    }
    panel.waveZoom += (target - panel.waveZoom) * 0.12f;

    const bool live = data.audioActive != 0;
    if (context.splitView) {
        // Each lane draws at most as many columns as the single lane does.
        const float laneH = r.h / 2.0f - 2.0f;
        const Rect upper{r.x, r.y, r.w, laneH};
        const Rect lower{r.x, r.y + r.h / 2.0f + 2.0f, r.w, laneH};
        if (data.minLeft && data.maxLeft)
            drawWaveLane(vg, upper, data.minLeft, data.maxLeft, data.outPeak, n, data.phase, panel.waveZoom,
                         live);
        if (data.minRight && data.maxRight)
            drawWaveLane(vg, lower, data.minRight, data.maxRight, data.outPeak, n, data.phase, panel.waveZoom,
                         live);
        const int align = NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE;
        theme::text(vg, "L", r.right() - 2.0f, upper.y + 8.0f, 9.0f, true, paletteColour(5, 200.0f / 255.0f),
                    align, 0.0f);
        theme::text(vg, "R", r.right() - 2.0f, lower.y + 8.0f, 9.0f, true, nvgRGBA(118, 186, 222, 200), align,
                    0.0f);
    } else if (haveAll && n > 0) {
        for (int32_t i = 0; i < n; ++i) {
            mins[i] = std::min(data.minRight[i], data.minLeft[i]);
            maxs[i] = std::max(data.maxRight[i], data.maxLeft[i]);
        }
        drawWaveLane(vg, r, mins, maxs, data.outPeak, n, data.phase, panel.waveZoom, live);
    }
}

void drawCurve(NVGcontext* vg, const ShaperPanel& panel, const QNShaperCurve& working,
               const QNShaperFrame* data, float depth, int32_t hovered) {
    const Rect& r = panel.curveRect;
    const QNShaperCurve& curve = panel.shownCurve;
    // One sample every two units, at least 64 and at most kMaxCurveSamples segments: the work per frame
    // stays bounded however wide the view, and the count is clamped before it becomes an integer.
    const float wide = std::floor(r.w / 2.0f);
    const int32_t samples =
        wide >= 65.0f ? static_cast<int32_t>(std::min(wide, static_cast<float>(kMaxCurveSamples))) : 64;

    auto sampleX = [&](int32_t j) { return r.x + r.w * static_cast<float>(j) / static_cast<float>(samples); };
    auto sampleValue = [&](int32_t j) {
        return curveValueAt(curve, std::min(static_cast<float>(j) / static_cast<float>(samples), 0.99999f));
    };
    auto gainY = [&](float v) { return r.bottom() - (1.0f - depth * (1.0f - v)) * r.h; };

    // Fill under the curve.
    nvgBeginPath(vg);
    nvgMoveTo(vg, r.x, r.bottom());
    for (int32_t j = 0; j <= samples; ++j)
        nvgLineTo(vg, sampleX(j), curveToScreenY(r, sampleValue(j)));
    nvgLineTo(vg, r.right(), r.bottom());
    nvgClosePath(vg);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0.0f, r.y, 0.0f, r.bottom(), alphaByte(paletteColour(5), 70),
                                       alphaByte(paletteColour(5), 6)));
    nvgFill(vg);

    // The gain the audio really gets once depth has scaled the curve.
    if (depth < 0.995f) {
        nvgBeginPath(vg);
        for (int32_t j = 0; j <= samples; ++j) {
            const float y = gainY(sampleValue(j));
            if (j == 0)
                nvgMoveTo(vg, sampleX(j), y);
            else
                nvgLineTo(vg, sampleX(j), y);
        }
        nvgStrokeWidth(vg, 1.5f);
        nvgStrokeColor(vg, white(0.3f));
        nvgStroke(vg);
    }

    nvgBeginPath(vg);
    for (int32_t j = 0; j <= samples; ++j) {
        const float y = curveToScreenY(r, sampleValue(j));
        if (j == 0)
            nvgMoveTo(vg, sampleX(j), y);
        else
            nvgLineTo(vg, sampleX(j), y);
    }
    nvgLineJoin(vg, NVG_ROUND);
    nvgStrokeWidth(vg, 2.4f);
    nvgStrokeColor(vg, alphaByte(paletteColour(5), 245));
    nvgStroke(vg);
    nvgLineJoin(vg, NVG_MITER);

    const int32_t count = std::clamp<int32_t>(curve.count, 0, 64);
    for (int32_t i = 0; i < count; ++i) {
        const bool dragged = i == panel.dragIndex;
        const float radius = dragged ? 7.5f : (i == hovered ? 6.5f : 5.5f);
        nvgBeginPath(vg);
        nvgCircle(vg, curveToScreenX(r, curve.points[i].x), curveToScreenY(r, curve.points[i].y), radius);
        nvgFillColor(vg, dragged ? paletteColour(7) : nvgRGBA(80, 62, 116, 230));
        nvgFill(vg);
        nvgStrokeWidth(vg, 1.5f);
        nvgStrokeColor(vg, alphaByte(paletteColour(5), 245));
        nvgStroke(vg);
    }

    if (data) {
        const float phase = std::isfinite(data->phase) ? data->phase : 0.0f;
        const float x = r.x + phase * r.w;
        nvgBeginPath(vg);
        nvgMoveTo(vg, std::floor(x) + 0.5f, r.y);
        nvgLineTo(vg, std::floor(x) + 0.5f, r.bottom());
        nvgStrokeWidth(vg, 1.0f);
        nvgStrokeColor(vg, white(0.55f));
        nvgStroke(vg);
        const float v = curveValueAt(working, phase - std::floor(phase));
        nvgBeginPath(vg);
        nvgCircle(vg, x, gainY(v), 4.0f);
        nvgFillColor(vg, paletteColour(7));
        nvgFill(vg);
    }
}

// The preset selector sits inside the panel's top left corner, kPresetInset view units in from its
// border; the dock draws it there (view units, unscaled) with its label at kPresetTextSize, vertically
// centred in a field kPresetHeight high.
constexpr float kPresetInset = 8.0f;
constexpr float kPresetHeight = 30.0f;
constexpr float kPresetTextSize = 15.0f;

void placePresetSelector(PanelContext& context, const Rect& p) {
    const float s = context.scale > 0.0f ? context.scale : 1.0f;
    context.presetX = p.x + kPresetInset / s;
    context.presetY = p.y + kPresetInset / s;
}

// The baseline of the preset selector's label, content units: the field's centre (as the drop-down
// centres its label) moved down from the middle of the text to its baseline.
float presetTextBaseline(const PanelContext& context) {
    const float s = context.scale > 0.0f ? context.scale : 1.0f;
    const float middle = context.presetY + (kPresetHeight * 0.5f + 0.5f) / s;
    NVGcontext* vg = context.vg;
    if (nvgFindFont(vg, "sans") < 0) return middle;
    nvgFontFace(vg, "sans");
    nvgFontSize(vg, kPresetTextSize / s);
    float ascender = 0.0f;
    float descender = 0.0f;
    float lineHeight = 0.0f;
    nvgTextMetrics(vg, &ascender, &descender, &lineHeight);
    return middle + (ascender + descender) * 0.5f;
}

void drawStatus(PanelContext& context, const ShaperPanel& panel, const QNShaperFrame& data, int32_t trigger) {
    if (!(data.tempo > 0.0f) && trigger != 2) return;
    char text[64];
    switch (trigger) {
    case 2:
        std::snprintf(text, sizeof text, "FREE  %.2f Hz", static_cast<double>(context.value(6)));
        break;
    case 3:
        if (data.clockRunning)
            std::snprintf(text, sizeof text, "CLOCK  %.1f BPM", static_cast<double>(data.tempo));
        else
            std::snprintf(text, sizeof text, "CLOCK STOPPED");
        break;
    case 5:
        std::snprintf(text, sizeof text, data.noteHeld ? "GATE OPEN  %.1f BPM" : "GATE  %.1f BPM",
                      static_cast<double>(data.tempo));
        break;
    default:
        std::snprintf(text, sizeof text, "%.1f BPM%s", static_cast<double>(data.tempo),
                      data.hostTempoValid ? "" : "  (no host tempo)");
        break;
    }
    NVGcontext* vg = context.vg;
    const Rect& p = panel.panelRect;
    const float w = theme::measure(vg, text, 11.0f, true, 0.4f);
    const float right = p.right() - 14.0f;
    // A text that does not fit in the right part of the panel is left out rather than cut.
    if (!(right - w > p.x + 0.62f * p.w)) return;
    // On the baseline of the preset selector's text, across the top of the panel.
    theme::text(vg, text, right, presetTextBaseline(context), 11.0f, true, white(0.94f),
                NVG_ALIGN_RIGHT | NVG_ALIGN_BASELINE, 0.4f);
}

bool metersMoving(const app::panels::SharedMeters& meters) {
    const int shown[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    const int count = meters.hasSecond ? 8 : 4;
    for (int k = 0; k < count; ++k) {
        const KSTMeterChannel& c = meters.channels[shown[k]];
        if (c.peakDb > -60.0f || c.levelDb > -60.0f) return true;
    }
    return meters.gainReductionDb > 0.01f;
}

void drawMeters(PanelContext& context, ShaperPanel& panel, const QNShaperFrame* data) {
    plugins::PluginInstance::InsertMeter meter{};
    if (data) {
        bool anyPeak = false;
        for (int k = 0; k < 4; ++k) {
            meter.peak[k] = data->peak[k];
            meter.level[k] = data->level[k];
            meter.peak2[k] = data->peak2[k];
            meter.level2[k] = data->level2[k];
            anyPeak = anyPeak || data->peak[k] > 0.0f;
        }
        meter.active = data->audioActive != 0 && anyPeak;
        meter.hasSecond = data->hasSecond != 0;
    }
    panel.meters.update(meter, context.time, 144.0f, context.viewOption(903, 1.0f) >= 0.5f);
    const Rect& m = panel.meterRect;
    panel.meters.draw(context.vg, {m.x, m.y + 10.0f, m.w, m.h - 10.0f}, app::panels::shaperMeterStyle(),
                      false, 0.0f, nvgRGBAf(0, 0, 0, 0), white(0.94f), white(0.4f));
}

} // namespace

ShaperPanel::ShaperPanel() {
    frame.designSize[0] = kDesignWidth;
    frame.designSize[1] = kDesignHeight;
    frame.isPublished = [](uint32_t id) { return id < 13; };
    frame.defaultValue = [](uint32_t id) {
        const QNShaperParamInfo* info = QNShaperParamInfoAt(id);
        return info ? info->def : 0.0f;
    };
}

PanelLayout layoutPanel(float width, float height, float dockHeight, float scale) {
    const float s = scale > 0.0f ? scale : 1.0f;
    const float header = 52.0f / s + 8.0f;
    PanelLayout layout;
    layout.panel = {8.0f, 8.0f, width - 16.0f, std::max(height - dockHeight - 16.0f, 40.0f)};
    const float panelBottom = layout.panel.bottom();
    layout.curve = {26.0f, header, width - 112.0f, std::max(panelBottom - 14.0f - header, 10.0f)};
    layout.meter = {width - 68.0f, header, 52.0f, std::max(panelBottom - 30.0f - header, 10.0f)};
    return layout;
}

float waveZoomTarget(float peak, float current) {
    if (!(peak > 0.0001f)) return current;
    return std::clamp(0.85f / peak, 1.0f, 8.0f);
}

namespace {

// A trace value scaled by the zoom; a damaged sample reads as silence.
float zoomed(float v, float zoom) {
    const float z = v * zoom;
    return std::isfinite(z) ? std::clamp(z, -1.0f, 1.0f) : 0.0f;
}

// Adds one closed outline per run of neighbouring columns that `span` marks as drawn: the top edge left to
// right, the bottom edge back. One shape per run leaves the anti-aliased fringe on its outline only; column
// rectangles side by side would overlap their fringes into light seams. True when anything was added.
template <typename Span>
bool addColumnRuns(NVGcontext* vg, const Rect& rect, int32_t count, Span span) {
    const float cw = rect.w / static_cast<float>(count);
    auto columnX = [&](int32_t i) { return rect.x + static_cast<float>(i) * cw; };
    bool any = false;
    float top = 0.0f;
    float bottom = 0.0f;
    for (int32_t start = 0; start < count;) {
        if (!span(start, top, bottom)) {
            ++start;
            continue;
        }
        int32_t end = start;
        nvgMoveTo(vg, columnX(start), top);
        while (end < count && span(end, top, bottom)) {
            nvgLineTo(vg, columnX(end), top);
            nvgLineTo(vg, columnX(end + 1), top);
            ++end;
        }
        for (int32_t i = end - 1; i >= start; --i) {
            span(i, top, bottom);
            nvgLineTo(vg, columnX(i + 1), bottom);
            nvgLineTo(vg, columnX(i), bottom);
        }
        nvgClosePath(vg);
        any = true;
        start = end;
    }
    return any;
}

} // namespace

void drawWaveLane(NVGcontext* vg, const Rect& rect, const float* low, const float* high, const float* out,
                  int32_t count, float phase, float zoom, bool live) {
    if (!vg || !low || !high || count <= 0) return;
    const float mid = rect.y + rect.h / 2.0f;
    const float headPosition = std::isfinite(phase) ? phase * static_cast<float>(count) : 0.0f;
    const int64_t head = static_cast<int64_t>(std::clamp(headPosition, -1e9f, 1e9f));
    const int32_t gap = live ? std::max(count / 40, 2) : 0;
    auto skipped = [&](int32_t i) {
        if (gap <= 0) return false;
        const int64_t r = ((static_cast<int64_t>(i) + count - head) % count + count) % count;
        return r > 0 && r <= gap;
    };

    // Waveform. Only a column with signal gets the minimum height, so silence leaves the lane empty
    // rather than drawing a line through it.
    nvgBeginPath(vg);
    const bool wave = addColumnRuns(vg, rect, count, [&](int32_t i, float& top, float& bottom) {
        if (skipped(i)) return false;
        const float a = zoomed(low[i], zoom);
        const float b = zoomed(high[i], zoom);
        if (a == 0.0f && b == 0.0f) return false;
        const float ya = mid - a * rect.h / 2.0f;
        const float yb = mid - b * rect.h / 2.0f;
        top = std::min(ya, yb);
        bottom = top + std::max(std::fabs(ya - yb), 0.8f);
        return true;
    });
    if (wave) {
        nvgFillColor(vg, white(0.2f));
        nvgFill(vg);
    }

    if (!out) return;
    nvgBeginPath(vg);
    const bool level = addColumnRuns(vg, rect, count, [&](int32_t i, float& top, float& bottom) {
        if (skipped(i)) return false;
        const float v = std::clamp(out[i] * zoom, 0.0f, 1.0f) * rect.h / 2.0f;
        if (!(v >= 0.2f)) return false;
        top = mid - v;
        bottom = mid + v;
        return true;
    });
    if (level) {
        nvgFillColor(vg, alphaByte(paletteColour(7), 70));
        nvgFill(vg);
    }
}

void drawPanelShaper(PanelContext& context) {
    if (!gPanel) return;
    ShaperPanel& panel = *gPanel;
    const QNShaperFrame* data = gData;
    NVGcontext* vg = context.vg;

    const int32_t trigger = roundIndex(context.value(5));
    const int32_t span = roundIndex(context.value(4));
    const float depth = context.value(0) * 0.01f;

    const PanelLayout layout = layoutPanel(context.width, context.height, context.dockHeight, context.scale);
    panel.panelRect = layout.panel;
    panel.curveRect = layout.curve;
    panel.meterRect = layout.meter;
    context.dockInsetRight = 66.0f;
    placePresetSelector(context, panel.panelRect);

    // The pointer is handled before anything is drawn, so that labels can keep clear of the points where
    // this frame draws them.
    QNShaperCurve working{};
    if (panel.dragIndex >= 0)
        working = panel.dragCurve;
    else if (data)
        working = data->curve;
    const int32_t hovered = editCurve(context, panel, working);
    panel.shownCurve = panel.dragIndex >= 0 ? panel.dragCurve : working;

    const Rect& p = panel.panelRect;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, p.x, p.y, p.w, p.h, 12.0f);
    nvgFillColor(vg, alphaByte(paletteColour(2), 120));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, p.x + 0.5f, p.y + 0.5f, p.w - 1.0f, p.h - 1.0f, 12.0f);
    nvgStrokeWidth(vg, 1.0f);
    nvgStrokeColor(vg, white(0.1f));
    nvgStroke(vg);

    drawReferenceLines(vg, panel.curveRect);
    drawReferenceLabels(vg, panel.curveRect, panel.shownCurve);
    drawBeatGrid(context, panel, panel.curveRect, trigger, QNShaperSpanBeats(span),
                 data ? data->phase : 0.0f);
    if (data && data->columns > 0) drawWave(vg, panel, context, *data);
    drawCurve(vg, panel, working, data, depth, hovered);

    dockItems(context, trigger, span, data && data->receivesMidi);
    if (data) drawStatus(context, panel, *data, trigger);
    drawMeters(context, panel, data);

    if (metersMoving(panel.meters) || (data && data->audioActive)) context.animating = true;
}

} // namespace quarnel::editor

using quarnel::editor::ShaperPanel;

extern "C" {

void* QNShaperPanelCreate(void) {
    // The shaper's colours become every panel's colours from now on.
    quarnel::app::panels::quarneltheme::currentPalette() = &quarnel::app::panels::shapertheme::palette;
    try {
        return new ShaperPanel();
    } catch (...) {
        return nullptr; // no exception crosses into the effect; it simply gets no panel
    }
}

void QNShaperPanelDestroy(void* panel) {
    delete static_cast<ShaperPanel*>(panel);
}

int32_t QNShaperPanelDraw(void* panel, NVGcontext* vg, const QNPanelInput* input,
                          const QNPanelCallbacks* callbacks, const QNShaperFrame* frame,
                          QNShaperCurveCallback setCurve, float width, float height) {
    if (!panel || !vg) return 0;
    using namespace quarnel::editor;
    ShaperPanel* shaper = static_cast<ShaperPanel*>(panel);
    gPanel = shaper;
    gData = frame;
    gSetCurve = setCurve;
    gOwner = callbacks ? callbacks->user : nullptr;
    bool more = false;
    try {
        more = shaper->frame.draw(vg, width, height, input, callbacks, nullptr, drawPanelShaper,
                                  paletteColour(0), paletteColour(1));
    } catch (...) {
        // An allocation failure mid-frame drops the frame; the host keeps running.
        more = false;
    }
    const float contentWidth = shaper->frame.contentSize[0];
    shaper->scale = contentWidth > 0.0f ? width / contentWidth : 0.0f;
    gPanel = nullptr;
    gData = nullptr;
    gSetCurve = nullptr;
    return more || shaper->dragIndex >= 0 ? 1 : 0;
}

int32_t QNShaperPanelHit(void* panel, float* outX, float* outY, float px, float py) {
    if (!panel) return -2;
    const ShaperPanel* shaper = static_cast<const ShaperPanel*>(panel);
    if (!(shaper->scale > 0.0f)) return -2;
    if (shaper->frame.dock.hit(px, py)) return -2;
    const float s = shaper->scale;
    return quarnel::editor::hitCurve(shaper->shownCurve, shaper->curveRect, 22.0f / s, px / s, py / s, outX,
                                     outY);
}

} // extern "C"
