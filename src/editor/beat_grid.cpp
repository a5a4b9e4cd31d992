/*
 * Draws vertical bar, beat and subdivision lines with bar numbers behind the curve, in step with a
 * running transport. Once a frame drawBeatGrid reads up to two transports, lets chooseTransport
 * pick one, turns its stamp into a bar position and has anchorGrid fix which bar position lies at
 * the left edge. The pixel-density helpers then decide which ticks are worth drawing. Anchor, span
 * and last phase live in the ShaperPanel between frames, so anchorGrid has to run before any line
 * is placed.
 */
#include "editor/beat_grid.h"

#include "editor/curve_editing.h"
#include "editor/shaper_panel.h"
#include "panels/context.h"
#include "panels/palette.h"
#include "panels/theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quarnel::editor {

namespace quarneltheme = app::panels::quarneltheme;

namespace {

// Source 0 marks an empty reading, so the zeroed defaults in drawBeatGrid do not count. A stamp
// ahead of `now` gives a negative age and still passes.
bool fresh(const KSTBeatTransport& t, double now) {
    return t.source != 0 && now - t.updateTime < kFreshSeconds;
}

// The integer part of a view option + 0.5, safe for any float the host stored.
int32_t optionIndex(float v) {
    // NaN fails this comparison and becomes -1000 as well; the two bounds keep the cast below
    // within integer range. The cast truncates, so 1.6 + 0.5 yields 2.
    if (!(v > -1000.0f)) return -1000;
    return static_cast<int32_t>(std::min(v, 1000.0f) + 0.5f);
}

// Upper bound on the tick chunks one frame visits, so a damaged time signature cannot stall the editor.
constexpr int kMaxChunks = 256;

} // namespace

int32_t chooseTransport(const KSTBeatTransport& a, const KSTBeatTransport& b, double now) {
    const bool freshA = fresh(a, now);
    const bool freshB = fresh(b, now);
    // Playing is tested for both before mere freshness, so a stopped host with a playing clock
    // gives 2, while two stopped transports give 1.
    if (freshA && a.playing) return 1;
    if (freshB && b.playing) return 2;
    if (freshA) return 1;
    if (freshB) return 2;
    return 0;
}

bool transportPosition(const KSTBeatTransport& t, double now, double& position) {
    // The conditions are negated so that a NaN rate or time is rejected too.
    if (!t.playing || !(t.barsPerSecond > 0.0) || !(now - t.updateTime <= kFreshSeconds)) return false;
    double elapsed = now - t.positionTime;
    // A NaN age counts as no elapsed time, where a plain clamp would pass it on into the position.
    if (!(elapsed >= -0.25)) elapsed = elapsed != elapsed ? 0.0 : -0.25;
    if (elapsed > 0.25) elapsed = 0.25;
    // Position 8.0 at 0.5 bars per second, stamped 0.1 s ago, gives 8.05.
    position = t.position + elapsed * t.barsPerSecond;
    return std::isfinite(position);
}

double spanBars(double spanBeats, int32_t numerator, int32_t denominator) {
    const double num = numerator >= 2 ? numerator : 1;
    const double den = denominator >= 2 ? denominator : 1;
    // The span counts quarter notes: 4 beats in 6/8 are 4 * 8 * 0.25 / 6 = 1.33 bars.
    return spanBeats * den * 0.25 / num;
}

void anchorGrid(double& anchor, double& span, float& lastPhase, double position, float phase, double bars,
                int32_t numerator) {
    // A fall from 0.98 to 0.02 is a wrap; a smaller step back, such as a nudge of the phase, keeps
    // the anchor.
    const bool newCycle = phase < lastPhase - 0.5f;
    if (!std::isfinite(anchor) || newCycle || std::fabs(span - bars) > 1e-9) {
        // Going back by the part of the cycle already played finds where the cycle began. With
        // position 8.254, phase 0.25 and one bar, start is 8.004; q is 1/64 in 4/4, and 0.004 is
        // below 0.35 * q (about 0.0055), so the anchor becomes 8.0. A start further off keeps its
        // true offset.
        const double start = position - phase * bars;
        const double num = numerator >= 2 ? numerator : 1;
        const double q = 1.0 / (16.0 * num);
        const double snapped = std::round(start / q) * q; // std::round takes halves away from zero
        anchor = std::fabs(snapped - start) < 0.35 * q ? snapped : start;
        span = bars;
    }
    lastPhase = phase;
}

GridDetail gridDetail(int32_t mode, double pk, int32_t denominator) {
    GridDetail detail;
    if (mode == 2) {
        detail.beatLines = pk >= 3.0;
    } else if (mode == 0) {
        detail.beatLines = pk >= 6.0;
        // At 50 pixels per beat, x/4 is split in four and x/8 in two; at 30 both are split in two.
        // Only mode 0 subdivides, and only where beat lines are shown as well.
        if (pk >= 6.0 && denominator < 16) {
            if (denominator != 8 && pk / 4.0 >= 12.0)
                detail.subdivisions = 4;
            else if (pk / 2.0 >= 12.0)
                detail.subdivisions = 2;
        }
    }
    return detail;
}

int32_t barStepFor(double pb) {
    int32_t step = 1;
    // At 1.5 pixels per bar the step doubles to 4, giving 6 pixels. The cap ends the loop at 4096
    // even when pb is zero.
    if (pb < 4.0)
        while (!(step * pb >= 4.0) && step <= 4095)
            step *= 2;
    return step;
}

int32_t labelStepFor(int32_t barStep, double pb) {
    // Doubling from barStep keeps the result a multiple of it, so each number falls on a bar line
    // that is drawn. At 10 pixels per bar the steps go 1, 2, 4.
    int32_t step = barStep;
    while (step <= 4095 && step * pb < 28.0)
        step *= 2;
    return step;
}

void drawBeatGrid(app::panels::PanelContext& context, ShaperPanel& panel, const Rect& rect, int32_t trigger,
                  double spanBeats, float phase) {
    NVGcontext* vg = context.vg;
    const int32_t mode = std::clamp(optionIndex(context.viewOption(911, 0.0f)), 0, 3);
    const int32_t source = optionIndex(context.viewOption(912, 0.0f));
    const double now = kst_beat_host_seconds();

    KSTBeatTransport host{0, 0, 4, 4, 0.0, 0.0, 0.0, 0.0, 0.0};
    KSTBeatTransport clock = host;
    const QNPanelCallbacks* callbacks = context.callbacks;
    if (callbacks && callbacks->beatSlots) {
        // Option 1 reads the host slot alone, 2 and above the clock slot alone, and 0 or less
        // both. A slot that is not read keeps its empty default and cannot be chosen.
        if (source <= 1) kst_beat_read(&callbacks->beatSlots[0], &host);
        if (source != 1) kst_beat_read(&callbacks->beatSlots[1], &clock);
    }
    const int32_t chosen = chooseTransport(host, clock, now);
    const KSTBeatTransport none{0, 0, 4, 4, 0.0, 0.0, 0.0, 0.0, 0.0};
    const KSTBeatTransport& reading = chosen == 1 ? host : (chosen == 2 ? clock : none);
    double position = 0.0;
    const bool hasPosition = chosen != 0 && transportPosition(reading, now, position);

    panel.barLabelCount = 0;
    // Trigger 2 has a rate instead of a span in the dock, so there is no bar length to lay a grid
    // on.
    if (trigger == 2 || mode == 3 || !(spanBeats > 0.0) || !hasPosition) {
        // Without a grid the anchor is forgotten, so a returning grid anchors afresh.
        panel.gridAnchor = std::numeric_limits<double>::quiet_NaN();
        return;
    }

    const double bars = spanBars(spanBeats, reading.numerator, reading.denominator);
    const float cyclePhase = std::isfinite(phase) ? phase : 0.0f;
    anchorGrid(panel.gridAnchor, panel.gridSpan, panel.gridPhase, position, cyclePhase, bars,
               reading.numerator);

    const quarneltheme::Palette* palette = quarneltheme::currentPalette();
    auto towardWhite = [&](float alpha) {
        const int32_t* c = palette->colours[5];
        auto channel = [](int32_t v) { return 1.0f - 0.25f * (1.0f - static_cast<float>(v) / 255.0f); };
        return nvgRGBAf(channel(c[0]), channel(c[1]), channel(c[2]), alpha);
    };
    const NVGcolor levelColour[3] = {towardWhite(0.4f), towardWhite(0.16f), towardWhite(0.07f)};
    // One device pixel in content units, at most 1 unit wide. A NaN or infinite scale ends in the
    // 0.5 fallback.
    float lw = 1.0f / std::max(context.pixelScale * context.scale, 1.0f);
    if (!(lw > 0.0f)) lw = 0.5f;

    const double a0 = panel.gridAnchor;
    const double a1 = a0 + bars;
    if (!(a1 > a0) || !std::isfinite(a0) || !std::isfinite(a1) || !(rect.w > 0.0f)) return;
    // Tick indices must stay exact in 64-bit integers; positions beyond that are no musical time.
    if (std::fabs(a1) * 4096.0 * 64.0 > 1e15) return;
    const double pb = rect.w / bars;
    // Limiting beats per bar to 64 also limits ticksPerBar to 256.
    const int32_t bpb = reading.numerator < 65 ? std::max(reading.numerator, 1) : 4;
    const double pk = pb / bpb;
    const GridDetail detail = gridDetail(mode, pk, reading.denominator);
    const int32_t barStep = barStepFor(pb);
    const int32_t labelStep = labelStepFor(barStep, pb);

    const int64_t ticksPerBar = static_cast<int64_t>(bpb) * detail.subdivisions;
    const double T = static_cast<double>(ticksPerBar);
    const double e = 1e-6 * bars;
    const double chunk = 64.0 / T;
    // The ticks the grid visits: every tick position k / T within (a0 - 2e, a1 + e].
    auto visit = [&](auto&& onTick) {
        double start = a0 - 2.0 * e;
        for (int chunks = 0; start < a1 + e && chunks < kMaxChunks; ++chunks, start += chunk) {
            const double end = std::min(start + chunk, a1 + e);
            // Each chunk leaves out its start and includes its end, so neighbouring chunks do not
            // visit a shared tick twice. With a0 = 8, one bar and T = 4, start * T is just under
            // 32 and the visit covers 32 to 36, both edges included.
            const int64_t first = static_cast<int64_t>(std::floor(start * T + 1e-9)) + 1;
            const int64_t last = static_cast<int64_t>(std::floor(end * T + 1e-9));
            for (int64_t k = first; k <= last; ++k)
                onTick(k);
        }
    };
    auto levelOf = [&](int64_t k) {
        // Testing the remainder against zero also holds for negative ticks, before bar 0. With 8
        // ticks per bar and 2 subdivisions, tick 64 is a bar, 66 a beat and 67 a subdivision.
        if (k % ticksPerBar == 0) return 0;
        return k % detail.subdivisions == 0 ? 1 : 2;
    };
    auto tickX = [&](int64_t k) {
        float x = rect.x + static_cast<float>((static_cast<double>(k) / T - a0) / bars * rect.w);
        if (x < rect.x) x = rect.x + lw / 2.0f;
        return std::min(x, rect.x + rect.w - lw / 2.0f);
    };

    // Faint levels are filled first so bar lines end up on top. The level 0 pass also collects the
    // labels.
    for (int level = 2; level >= 0; --level) {
        if (level == 2 && detail.subdivisions < 2) continue;
        if (level == 1 && !detail.beatLines) continue;
        nvgBeginPath(vg);
        visit([&](int64_t k) {
            if (levelOf(k) != level) return;
            const int64_t bar = static_cast<int64_t>(std::floor(static_cast<double>(k) / T + 1e-9));
            if (level == 0 && bar % barStep != 0) return;
            const float x = tickX(k);
            nvgRect(vg, x - lw / 2.0f, rect.y, lw, rect.h);
            if (level == 0 && bar % labelStep == 0 && panel.barLabelCount < 16)
                panel.barLabels[panel.barLabelCount++] = {x, static_cast<int32_t>(bar + 1)};
        });
        nvgFillColor(vg, levelColour[level]);
        nvgFill(vg);
    }

    bool drawn = false;
    float lastX = 0.0f;
    float labelHeight = 0.0f;
    if (nvgFindFont(vg, "sans") >= 0) {
        nvgFontFace(vg, "sans");
        nvgFontSize(vg, 9.5f);
        float ascender = 0.0f;
        float descender = 0.0f;
        float lineHeight = 0.0f;
        nvgTextMetrics(vg, &ascender, &descender, &lineHeight);
        // NanoVG reports the descender as a negative number, so subtracting it gives the full
        // height.
        labelHeight = ascender - descender;
    }
    const float labelBottom = rect.y + rect.h - 3.0f;
    for (int32_t i = 0; i < panel.barLabelCount; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", panel.barLabels[i].bar);
        // A number beside its bar line, moved on past any curve point that would hide it.
        const float width = app::panels::theme::measure(vg, text, 9.5f, false, 0.0f);
        const float beside = panel.barLabels[i].x + 3.0f;
        const float lx = labelClearOfPoints(panel.shownCurve, rect, beside, labelBottom - labelHeight,
                                            beside + width, labelBottom);
        // Moving a label can close the gap to the next one. With lines at 100 and 128, a first
        // label pushed from 103 to 115 leaves the second, at 131, short of 137, so it is dropped.
        if (lx > rect.x + rect.w - 14.0f || (drawn && lx < lastX + 22.0f)) continue;
        app::panels::theme::text(vg, text, lx, labelBottom, 9.5f, false, nvgRGBAf(1, 1, 1, 0.4f),
                                 NVG_ALIGN_LEFT | NVG_ALIGN_BOTTOM, 0.0f);
        drawn = true;
        lastX = lx;
    }
}

} // namespace quarnel::editor
