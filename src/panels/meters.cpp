/*
 * Turns linear peak and RMS snapshots into decibel levels that rise at once and fall at a set
 * rate, and draws them as input and output bars around a shared label column. update() must run
 * before draw(), because it moves the channels off their zero defaults, which would read as 0 dB.
 * draw() changes no levels: it hands the channels to the C helpers for bars and ticks, then adds
 * labels, readouts and captions itself. Bars, ticks and labels line up because they build the same
 * Scale from the same y, h, range and hairline.
 */
#include "panels/meters.h"

#include "panels/theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// The label pass in SharedMeters::draw compares each tick only with the last label drawn above it,
// so the values must keep descending. They must also stay whole numbers, since the labels print
// them through a cast to int.
extern "C" const float kst_meter_ticks[9] = {0, -3, -6, -12, -18, -24, -36, -48, -60};

namespace quarnel::app::panels {
namespace {

// Matches the 0.000001 threshold in toDb, as 20 * log10(0.000001) is -120. It is also the resting
// value of a bar, well below the -60 at which the shaper's scale ends.
constexpr float kFloorDb = -120.0f;
// The line across the bars uses this constant, while ticks and labels follow the style's refDb.
// The two have to be changed together to stay at one height.
constexpr float kReferenceLineDb = -18.0f;

// Linear amplitude to dB; silence, NaN and infinities read as the floor so one bad sample cannot stick.
float toDb(float v) {
    // The negated comparison also catches NaN, zero and negative values, so log10 only sees
    // positive input.
    if (!(v > 0.000001f) || !std::isfinite(v)) return kFloorDb;
    return std::max(20.0f * std::log10(v), kFloorDb);
}

// The vertical mapping shared by bars, ticks and tick labels: padding for the clip lamp on top.
struct Scale {
    float y0;
    float h0;
    float top;
    float bottom;

    // y and h are those of the whole column, lamp included. With h = 195 and a hairline of 0.5,
    // the padding is 5 and two hairlines separate lamp and bar, so h0 is 189.
    Scale(float y, float h, float topDb, float bottomDb, float hairline) : top(topDb), bottom(bottomDb) {
        const float padding = h > 120 ? 5.0f : 4.0f;
        y0 = y + padding + 2 * hairline;
        h0 = h - padding - 2 * hairline;
    }
    bool usable() const { return top > bottom; }
    // Divides by the range, so usable() has to hold first. For 3 to -60 dB, -18 lies 21/63 of the
    // way down, which is 63 units below y0 when h0 is 189. Levels outside the range land on the
    // nearer end.
    float at(float db) const { return y0 + std::clamp((top - db) / (top - bottom), 0.0f, 1.0f) * h0; }
};

void fillRect(NVGcontext* vg, float x, float y, float w, float h, NVGcolor colour) {
    nvgBeginPath(vg);
    nvgRect(vg, x, y, w, h);
    nvgFillColor(vg, colour);
    nvgFill(vg);
}

// Reads the vertical scale of the current transform and returns the thickness that comes out as
// one unit after it: at scale 2 this is 0.5. A zero or negative scale gives 1.
float hairlineOf(NVGcontext* vg) {
    float xf[6];
    nvgCurrentTransform(vg, xf);
    return xf[3] > 0 ? 1.0f / xf[3] : 1.0f;
}

// Moves one bar forward by dt seconds with a release of r dB per second. The peak falls at r, the
// level at half of it and the hold at a quarter, so r = 20 and dt = 0.1 take off 2, 1 and 0.5 dB.
// A holdTime of 0 keeps the hold until a higher peak replaces it.
void advance(KSTMeterChannel& ch, float peakLinear, float levelLinear, bool active, float r, float dt,
             float holdTime) {
    const float p = toDb(peakLinear);
    const float l = toDb(levelLinear);

    ch.peakDb -= r * dt;
    if (active && p > ch.peakDb) ch.peakDb = p;
    ch.peakDb = std::max(ch.peakDb, kFloorDb);

    // A falling level stops at the measured value instead of dropping below it. Without active
    // input it sinks freely to the floor.
    const float fallen = ch.levelDb - 0.5f * r * dt;
    if (active && l > ch.levelDb)
        ch.levelDb = l;
    else
        ch.levelDb = active ? std::max(l, fallen) : fallen;
    ch.levelDb = std::max(ch.levelDb, kFloorDb);

    ch.holdAge += dt;
    // This runs after the peak has been updated, so a new maximum takes over the hold and restarts
    // its age in the same frame. Once released, the hold sinks no lower than the displayed peak.
    if (ch.peakDb >= ch.holdDb) {
        ch.holdDb = ch.peakDb;
        ch.holdAge = 0;
    } else if (holdTime > 0 && ch.holdAge > holdTime) {
        ch.holdDb = std::max(ch.holdDb - 0.25f * r * dt, ch.peakDb);
    }

    // Tests the raw sample peak, not the displayed one: an amplitude of 1.0 or more lights the
    // lamp. Of the functions here, only the first update() puts it out.
    if (active && p >= 0) ch.clip = 1;
}

} // namespace

KSTMeterStyle shaperMeterStyle() {
    KSTMeterStyle s{};
    s.topDb = 3;
    // Both lower zones share one orange and both upper zones one red, so the visible colour change
    // is at zone2Db, -3 dB.
    s.bottomDb = -60;
    s.zone1Db = -12;
    s.zone2Db = -3;
    s.zone3Db = 0;
    s.refDb = -18;
    s.trough = nvgRGB(52, 9, 9);
    s.outline = nvgRGBAf(1, 1, 1, 0.1f);
    s.tickColour = nvgRGBAf(1, 1, 1, 0.28f);
    s.refTickColour = nvgRGBAf(1, 1, 1, 0.45f);
    s.holdColour = nvgRGB(251, 200, 149);
    s.overColour = nvgRGB(255, 42, 30);
    s.clipOffColour = nvgRGB(52, 9, 9);
    s.zoneColours[0] = nvgRGB(255, 132, 0);
    s.zoneColours[1] = nvgRGB(255, 132, 0);
    s.zoneColours[2] = nvgRGB(255, 42, 30);
    s.zoneColours[3] = nvgRGB(255, 42, 30);
    s.edgeColour = nvgRGB(251, 200, 149);
    return s;
}

void SharedMeters::update(const plugins::PluginInstance::InsertMeter& meter, double now,
                          float releaseDbPerSec, bool holdPeaks) {
    // The first frame has no earlier time to measure from, so it advances by a nominal 1/120
    // second.
    double dt = 1.0 / 120.0;
    if (!initialised) {
        for (auto& ch : channels)
            ch = KSTMeterChannel{kFloorDb, kFloorDb, kFloorDb, 0, 0};
        initialised = true;
    } else {
        dt = now - lastTime;
        // A long pause (or a clock that stepped back) advances the display by at most a quarter second.
        if (!(dt > 0)) dt = 0;
        if (dt > 0.25) dt = 0.25;
    }
    // A NaN time gives a step of 0 above and is not stored, otherwise every later difference would
    // be NaN too. After a clock steps back, the earlier time is stored, so the display moves again
    // on the next frame.
    if (std::isfinite(now)) lastTime = now;
    // With a rate of 0 the levels still rise but never fall.
    const float r = std::isfinite(releaseDbPerSec) && releaseDbPerSec > 0 ? releaseDbPerSec : 0.0f;
    const float holdTime = holdPeaks ? 0.0f : 2.0f;
    const float step = static_cast<float>(dt);
    const bool active = meter.active;

    // Input column: channels 0-3; output column: 4-7; left/right from the first set, mid/side from the
    // second.
    advance(channels[0], meter.peak[0], meter.level[0], active, r, step, holdTime);
    advance(channels[1], meter.peak[1], meter.level[1], active, r, step, holdTime);
    advance(channels[4], meter.peak[2], meter.level[2], active, r, step, holdTime);
    advance(channels[5], meter.peak[3], meter.level[3], active, r, step, holdTime);
    // The snapshot orders its values by input pair and output pair, the channels by column, hence
    // the jump to 6 and 7. Without a second set these four channels keep their values, and draw()
    // shows two bars per column.
    if (meter.hasSecond) {
        advance(channels[2], meter.peak2[0], meter.level2[0], active, r, step, holdTime);
        advance(channels[3], meter.peak2[1], meter.level2[1], active, r, step, holdTime);
        advance(channels[6], meter.peak2[2], meter.level2[2], active, r, step, holdTime);
        advance(channels[7], meter.peak2[3], meter.level2[3], active, r, step, holdTime);
    }
    hasSecond = meter.hasSecond;

    float target = 0;
    // Flips the sign, so a reduction of -6 dB is displayed as 6. Positive, non-finite or inactive
    // readings count as no reduction, and the bar then shrinks at 0.27 of the release rate.
    if (active && std::isfinite(meter.gainReduction)) target = std::max(-meter.gainReduction, 0.0f);
    gainReductionDb = std::max(gainReductionDb - 0.27f * r * step, target);
    gainReductionHoldDb = holdPeaks ? std::max(gainReductionHoldDb, gainReductionDb) : gainReductionDb;
}

void SharedMeters::draw(NVGcontext* vg, Rect rect, const KSTMeterStyle& style, bool showGainReduction,
                        float gainReductionRange, NVGcolor gainReductionColour, NVGcolor bright,
                        NVGcolor dim) const {
    if (vg == nullptr) return;
    const float hairline = hairlineOf(vg);
    const float x = rect.x;
    const float y = rect.y;
    const float w = rect.w;
    const float h = rect.h;
    // A fixed column setting is multiplied by the hairline to cancel the content scale. Otherwise
    // the columns share what the labels and two gaps of 2 leave: w = 100 gives 22 for labels and
    // 37 per column, with the output starting at 63 and ending at 100.
    const float labelWidth = std::max(0.22f * w, 14.0f);
    const float column =
        theme::gMeterColumnPt > 0 ? theme::gMeterColumnPt * hairline : (w - labelWidth - 4) * 0.5f;
    const int bars = hasSecond ? 4 : 2;
    const float inX = x;
    const float outX = x + column + 2 + labelWidth + 2;

    const Scale scale(y, h, style.topDb, style.bottomDb, hairline);
    // Too short a rectangle has no room for a scale: the bars and their labels are left out rather than
    // drawn over the captions below.
    const bool roomForBars = scale.h0 > 2;
    if (roomForBars) {
        kst_ui_meter_column(vg, inX, y, column, h, &channels[0], bars, style.topDb, style.bottomDb, hairline);
        kst_ui_meter_column(vg, outX, y, column, h, &channels[4], bars, style.topDb, style.bottomDb,
                            hairline);
        // Both sets of ticks point into the label column, so the output side takes a negative
        // length.
        kst_meter_draw_ticks(vg, &style, inX + column + 0.5f, y, h, 2.5f, hairline);
        kst_meter_draw_ticks(vg, &style, outX - 0.5f, y, h, -2.5f, hairline);
    }

    const float labelX = inX + column + 2 + labelWidth * 0.5f;
    char buffer[32];
    if (scale.usable() && roomForBars) {
        // The reference label is always drawn; every other label keeps 8 units from each label drawn,
        // the reference included, so that no two labels are ever drawn over each other.
        constexpr float kLabelPitch = 8;
        bool hasReference = false;
        float referenceY = 0;
        // The reference position is needed before any label is drawn, because labels above it must
        // already give way. With 63 units for 3 to -60 dB, -12 sits at 15 and is dropped, being
        // only 6 from the reference at 21.
        for (float tick : kst_meter_ticks) {
            if (tick == style.refDb && tick >= style.bottomDb && tick <= style.topDb) {
                hasReference = true;
                referenceY = scale.at(tick);
            }
        }
        bool drawnAny = false;
        float lastY = 0;
        for (float tick : kst_meter_ticks) {
            if (tick < style.bottomDb || tick > style.topDb) continue;
            const float ty = scale.at(tick);
            const bool reference = tick == style.refDb;
            if (!reference) {
                if (drawnAny && ty < lastY + kLabelPitch) continue;
                if (hasReference && std::fabs(ty - referenceY) < kLabelPitch) continue;
            }
            std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(tick));
            theme::text(vg, buffer, labelX, ty, 7, false, reference ? bright : dim,
                        NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE, 0);
            drawnAny = true;
            lastY = ty;
        }
    }

    // The numbers show the held maximum of left and right; mid and side do not count. Anything at
    // or below -100 dB prints as -inf.
    const float readouts[2] = {std::max(channels[0].holdDb, channels[1].holdDb),
                               std::max(channels[4].holdDb, channels[5].holdDb)};
    const float columnX[2] = {inX, outX};
    for (int i = 0; i < 2; ++i) {
        if (readouts[i] <= -100)
            std::snprintf(buffer, sizeof buffer, "-inf");
        else
            std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(readouts[i]));
        theme::text(vg, buffer, columnX[i] + column * 0.5f, y - 9, 7.5f, false, i == 0 ? dim : bright,
                    NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE, 0);
    }
    theme::text(vg, "IN", inX + column * 0.5f, y + h + 7, 8.5f, false, dim,
                NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE, 0);
    theme::text(vg, "OUT", outX + column * 0.5f, y + h + 7, 8.5f, false, dim,
                NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE, 0);

    if (hasSecond) {
        static const char* const letters[4] = {"L", "R", "M", "S"};
        const NVGcolor colours[4] = {style.zoneColours[0], style.zoneColours[0], nvgRGB(255, 132, 0),
                                     nvgRGB(47, 124, 246)};
        // Repeats the bar width of kst_ui_meter_column so that each letter is centred under its
        // bar; a change there has to be made here too.
        const float barWidth = (column - static_cast<float>(bars - 1)) / static_cast<float>(bars);
        for (float cx0 : columnX) {
            for (int i = 0; i < bars; ++i) {
                const float cx = cx0 + static_cast<float>(i) * (barWidth + 1) + barWidth * 0.5f;
                theme::text(vg, letters[i], cx, y + h + 17, 6.5f, true, colours[i],
                            NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE, 0);
            }
        }
        // Covers the IN and OUT captions as well as the letters, and is only written when there is
        // a second set.
        stripRect = Rect{x - 2, y + h, w + 4, 22};
    }

    // Gain reduction, when asked for, hangs from the top of the label column as a thin bar with its held
    // maximum, so the two meter columns keep their places.
    if (showGainReduction && gainReductionRange > 0 && scale.h0 > 0) {
        const float barW = std::min(3.0f, labelWidth * 0.25f);
        const float gx = labelX - barW * 0.5f;
        // The bar grows downwards in proportion to the range: 3 dB of a 12 dB range fills a
        // quarter of the height.
        const float fraction = std::clamp(gainReductionDb / gainReductionRange, 0.0f, 1.0f);
        if (fraction > 0) fillRect(vg, gx, scale.y0, barW, fraction * scale.h0, gainReductionColour);
        const float held = std::clamp(gainReductionHoldDb / gainReductionRange, 0.0f, 1.0f);
        if (held > 0)
            fillRect(vg, gx, scale.y0 + held * scale.h0 - hairline, barW, 2 * hairline, gainReductionColour);
    }
}

} // namespace quarnel::app::panels

using quarnel::app::panels::fillRect;
using quarnel::app::panels::kReferenceLineDb;
using quarnel::app::panels::Scale;

// y and h describe the bar alone, without the lamp, so callers pass a Scale's y0 and h0. At -6 dB
// in the shaper's style, the first zone is filled from -60 to -12, the second from -12 to -6, and
// the others are skipped.
extern "C" void kst_meter_fill_zones(NVGcontext* vg, const KSTMeterStyle* style, float x, float y, float w,
                                     float h, float levelDb, float alpha) {
    if (vg == nullptr || style == nullptr || !(style->topDb > style->bottomDb) || std::isnan(levelDb)) return;
    const float bounds[5] = {style->bottomDb, style->zone1Db, style->zone2Db, style->zone3Db, style->topDb};
    const float limit = std::min(levelDb, style->topDb);
    auto at = [&](float db) {
        // The clamp collapses zones that lie outside a narrower range. With a bottom of -6 and
        // zone1Db at -12, both ends of the first zone fall on the lower edge and it gets no
        // height.
        return y + std::clamp((style->topDb - db) / (style->topDb - style->bottomDb), 0.0f, 1.0f) * h;
    };
    for (int k = 0; k < 4; ++k) {
        if (!(bounds[k] < limit)) continue;
        const float upper = std::min(limit, bounds[k + 1]);
        const float yTop = at(upper);
        const float yBottom = at(bounds[k]);
        NVGcolor edge = style->edgeColour;
        NVGcolor zone = style->zoneColours[k];
        edge.a *= alpha;
        zone.a *= alpha;
        nvgBeginPath(vg);
        nvgRect(vg, x, yTop, w, yBottom - yTop);
        nvgFillPaint(vg, nvgLinearGradient(vg, x, 0, x + std::min(w, 3.0f), 0, edge, zone));
        nvgFill(vg);
    }
}

extern "C" void kst_meter_draw_ticks(NVGcontext* vg, const KSTMeterStyle* style, float x, float y, float h,
                                     float length, float hairline) {
    if (vg == nullptr || style == nullptr || !(style->topDb > style->bottomDb)) return;
    const Scale scale(y, h, style->topDb, style->bottomDb, hairline);
    for (float tick : kst_meter_ticks) {
        if (tick < style->bottomDb || tick > style->topDb) continue;
        const float ty = scale.at(tick);
        nvgBeginPath(vg);
        // For x = 10 and a length of -2.5 the tick spans 7.5 to 10.
        nvgRect(vg, std::min(x, x + length), ty - hairline * 0.5f, std::fabs(length), hairline);
        nvgFillColor(vg, tick == style->refDb ? style->refTickColour : style->tickColour);
        nvgFill(vg);
    }
}

extern "C" void kst_ui_meter_column(NVGcontext* vg, float x, float y, float w, float h,
                                    const KSTMeterChannel* channels, int32_t count, float topDb,
                                    float bottomDb, float hairline) {
    if (vg == nullptr || channels == nullptr || count <= 0 || !(topDb > bottomDb)) return;
    if (!(hairline > 0)) hairline = 1;
    // The bars keep the shaper's colours and zones; only their range follows the caller.
    KSTMeterStyle style = quarnel::app::panels::shaperMeterStyle();
    style.topDb = topDb;
    style.bottomDb = bottomDb;
    const Scale scale(y, h, topDb, bottomDb, hairline);
    // The lamp height has to follow the same rule as the padding in Scale, or the lamp would run
    // into the bar or leave a wider gap.
    const float padding = h > 120 ? 5.0f : 4.0f;
    // Bars are one unit apart, so four bars in a width of 37 are 8.5 wide each.
    const float barWidth = (w - static_cast<float>(count - 1)) / static_cast<float>(count);
    const NVGcolor referenceColour = nvgRGBAf(1, 1, 1, 0.45f);

    for (int32_t i = 0; i < count; ++i) {
        const KSTMeterChannel& ch = channels[i];
        const float xi = x + static_cast<float>(i) * (barWidth + 1);
        fillRect(vg, xi, y, barWidth, padding, ch.clip != 0 ? style.overColour : style.clipOffColour);
        if (scale.h0 > 2) fillRect(vg, xi, scale.y0, barWidth, scale.h0, style.trough);
        // The quick peak shows as a pale extension above the solid level.
        if (ch.peakDb > bottomDb)
            kst_meter_fill_zones(vg, &style, xi, scale.y0, barWidth, scale.h0, ch.peakDb, 0.45f);
        if (ch.levelDb > bottomDb)
            kst_meter_fill_zones(vg, &style, xi, scale.y0, barWidth, scale.h0, ch.levelDb, 1.0f);
        // Scale::at clamps, so without this test a silent bar would show a line at its foot. The
        // same holds for the hold marker below, which is twice as thick and is drawn later, over
        // the reference line.
        if (ch.peakDb > bottomDb) {
            fillRect(vg, xi, scale.at(ch.peakDb), barWidth, hairline,
                     ch.peakDb >= 0 ? style.overColour : style.holdColour);
        }
        if (bottomDb < kReferenceLineDb && kReferenceLineDb < topDb)
            fillRect(vg, xi, scale.at(kReferenceLineDb), barWidth, hairline, referenceColour);
        if (ch.holdDb > bottomDb) {
            fillRect(vg, xi, scale.at(ch.holdDb) - hairline, barWidth, 2 * hairline,
                     ch.holdDb >= 0 ? style.overColour : style.holdColour);
        }
        nvgBeginPath(vg);
        // Inset by half the stroke, so the outline stays within the bar and out of the gap to its
        // neighbour.
        nvgRect(vg, xi + hairline * 0.5f, scale.y0 + hairline * 0.5f, barWidth - hairline,
                scale.h0 - hairline);
        nvgStrokeWidth(vg, hairline);
        nvgStrokeColor(vg, style.outline);
        nvgStroke(vg);
    }
}
