/*
 * Checks how SharedMeters turns level snapshots into a falling display, and how that display is
 * drawn. The ballistics tests feed update() with snapshots and hand-set times and read the
 * channels back in dB. The drawing tests call update() before draw(), because draw() shows the
 * state that update() left behind. Elapsed time is the difference from the last time given, so the
 * times passed matter as much as the signals. The column, zone and tick functions are also called
 * directly with a style or range, and their recorded calls are compared with a layout computed
 * here.
 */
#include "panels/drawing_support.h"
#include "panels/meters.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace quarnel::app::panels {
namespace {

using Meter = plugins::PluginInstance::InsertMeter;
using platform::RecordedCall;
using platform::sameColour;
using testing::Drawing;

// The fall of the peak in dB per second. The level falls at half of it (72) and a released hold at
// a quarter (36).
constexpr float kRelease = 144;
// Channels 0 to 3 belong to the input and 4 to 7 to the output, with left and right ahead of mid
// and side in both groups.
constexpr int kInL = 0, kInR = 1, kInM = 2, kOutL = 4, kOutR = 5, kOutS = 7;

// A steady clock the test moves by hand, one display frame at a time.
struct FakeClock {
    double now = 100.0;
    // Returns the new time, so a frame can step the clock and pass the result on in one
    // expression. A negative step turns the clock back.
    double advance(double seconds) { return now += seconds; }
};

// Fills the first set alone, the left and right of input and output, with linear values. The mid
// and side set and the gain reduction are left to the tests that need them.
Meter signal(float peak, float level, bool active = true) {
    Meter m;
    m.active = active;
    for (int i = 0; i < 4; ++i) {
        m.peak[i] = peak;
        m.level[i] = level;
    }
    return m;
}

// Meant for positive values: 0.5 gives -6.02, while 0 would give minus infinity and not the
// meter's floor of -120.
float db(float linear) {
    return 20 * std::log10(linear);
}

class MeterBallistics : public ::testing::Test {
protected:
    // Feeds `frames` frames of `meter`, `dt` apart; the first update of a fresh object counts 1/120 s.
    void run(const Meter& meter, int frames, double dt = 1.0 / 60, bool holdPeaks = false) {
        // The clock moves before each update, so the time of the last update equals clock.now when
        // run returns. Tests that want a step of zero rely on that.
        for (int i = 0; i < frames; ++i)
            meters.update(meter, clock.advance(dt), kRelease, holdPeaks);
    }
    // GoogleTest builds a new fixture for each test, so the meters start uninitialised and the
    // first update in a test is the one that begins from the floor.
    SharedMeters meters;
    FakeClock clock;
};

TEST_F(MeterBallistics, FirstUpdateStartsFromTheFloorAndTakesNewValuesAtOnce) {
    meters.update(signal(0.5f, 0.25f), clock.now, kRelease, false);
    EXPECT_TRUE(meters.initialised);
    EXPECT_DOUBLE_EQ(meters.lastTime, clock.now);
    for (int ch : {kInL, kInR, kOutL, kOutR}) {
        // A rise has no attack time: from -120 the peak is at -6.02 and the level at -12.04 after
        // a single update.
        EXPECT_NEAR(meters.channels[ch].peakDb, db(0.5f), 1e-4);
        EXPECT_NEAR(meters.channels[ch].levelDb, db(0.25f), 1e-4);
        EXPECT_NEAR(meters.channels[ch].holdDb, db(0.5f), 1e-4);
        EXPECT_EQ(meters.channels[ch].clip, 0);
    }
    // Mid and side were not in the snapshot: they stay at the floor.
    EXPECT_FLOAT_EQ(meters.channels[kInM].peakDb, -120);
    EXPECT_FLOAT_EQ(meters.channels[kOutS].levelDb, -120);
}

TEST_F(MeterBallistics, AfterTheSignalStopsPeakFallsAtTheReleaseAndLevelAtHalfOfItDownToTheFloor) {
    run(signal(1.0f, 0.5f), 1);
    const float peak0 = meters.channels[kOutL].peakDb;
    const float level0 = meters.channels[kOutL].levelDb;
    const double dt = 1.0 / 60;
    // Ten frames of 1/60 s are 1/6 s, so the peak falls 24 dB, from 0 to -24, and the level 12 dB,
    // from -6.02 to -18.02.
    run(signal(0, 0), 10, dt);
    EXPECT_NEAR(meters.channels[kOutL].peakDb, peak0 - kRelease * 10 * dt, 1e-3);
    EXPECT_NEAR(meters.channels[kOutL].levelDb, level0 - 0.5 * kRelease * 10 * dt, 1e-3);
    // Another 3.3 s at 72 dB per second would take the level down by 240 dB, so stopping at -120
    // shows the clamp.
    run(signal(0, 0), 200, dt);
    EXPECT_FLOAT_EQ(meters.channels[kOutL].peakDb, -120);
    EXPECT_FLOAT_EQ(meters.channels[kOutL].levelDb, -120);
}

TEST_F(MeterBallistics, AnActiveLevelBelowTheDisplayIsFollowedDownNoFasterThanTheFall) {
    run(signal(1.0f, 1.0f), 1);
    const double dt = 0.01;
    run(signal(1.0f, 0.001f), 1, dt); // -60 dB asked for: the bar falls 0.72 dB this frame
    EXPECT_NEAR(meters.channels[kInL].levelDb, -0.5 * kRelease * dt, 1e-3);
    // One second allows a fall of 72 dB, more than the 60 needed, so the bar has time to pass the
    // new level if nothing stopped it there.
    run(signal(1.0f, 0.001f), 100, dt);
    EXPECT_NEAR(meters.channels[kInL].levelDb, -60, 1e-3) << "it stops at the new level, not the floor";
}

TEST_F(MeterBallistics, InactiveSnapshotsNeitherRaiseNorClip) {
    run(signal(0, 0), 1);
    // The values are about +6 dB, enough to raise the bars and light the clip lamp if the active
    // flag were ignored.
    run(signal(2.0f, 2.0f, false), 5);
    EXPECT_FLOAT_EQ(meters.channels[kInL].peakDb, -120);
    EXPECT_FLOAT_EQ(meters.channels[kInL].levelDb, -120);
    EXPECT_EQ(meters.channels[kInL].clip, 0);
}

TEST_F(MeterBallistics, ClipLightsAtZeroDbAndStaysLit) {
    // 0.99 is about -0.09 dB, just under the threshold, while 1.0 is exactly 0 dB and must count
    // as a clip.
    run(signal(0.99f, 0.5f), 3);
    EXPECT_EQ(meters.channels[kOutR].clip, 0);
    run(signal(1.0f, 0.5f), 1);
    EXPECT_EQ(meters.channels[kOutR].clip, 1);
    // Ten seconds of silence bring the bars to the floor, but update() leaves the lamp lit: it is
    // a latch, not part of the decay.
    run(signal(0, 0), 600);
    EXPECT_EQ(meters.channels[kOutR].clip, 1);
}

TEST_F(MeterBallistics, AFrameAfterALongPauseAdvancesAtMostAQuarterSecond) {
    run(signal(1.0f, 1.0f), 1);
    run(signal(0, 0), 1, 5.0);
    // The step counts as 0.25 s, so the peak falls 36 dB and the level 18. Uncapped, 5 s would
    // drop both straight to the floor.
    EXPECT_NEAR(meters.channels[kInL].peakDb, -kRelease * 0.25, 1e-3);
    EXPECT_NEAR(meters.channels[kInL].levelDb, -0.5 * kRelease * 0.25, 1e-3);
    // The real time is remembered, not the capped one, so the rest of the pause is not made up on
    // the next frame.
    EXPECT_DOUBLE_EQ(meters.lastTime, clock.now);
    run(signal(0, 0), 1, -1.0); // a clock that steps back does not move the display backwards
    EXPECT_NEAR(meters.channels[kInL].peakDb, -kRelease * 0.25, 1e-3);
}

TEST_F(MeterBallistics, HoldWaitsTwoSecondsThenFallsAtAQuarterOfTheReleaseNeverBelowThePeak) {
    const double dt = 0.05;
    run(signal(0.5f, 0.1f), 1, dt);
    // The signal drops to -60 dB next, so the peak falls far below this hold during the wait and
    // the two can be told apart.
    const float held = meters.channels[kInL].holdDb;
    run(signal(0.001f, 0.001f), 40, dt); // 2 s: the hold waits
    EXPECT_NEAR(meters.channels[kInL].holdDb, held, 1e-4);
    run(signal(0.001f, 0.001f), 1, dt); // age 2.05 s > 2 s: first fall
    // The first fall is 36 * 0.05 = 1.8 dB, from -6.02 to -7.82. The waiting time is not charged
    // in one jump.
    EXPECT_NEAR(meters.channels[kInL].holdDb, held - 0.25 * kRelease * dt, 1e-3);
    // Five seconds at 36 dB per second would be 180 dB, so the hold reaches the peak and has to
    // stop on it.
    run(signal(0.001f, 0.001f), 100, dt);
    EXPECT_NEAR(meters.channels[kInL].holdDb, -60, 1e-3) << "stops at the current peak";
    EXPECT_NEAR(meters.channels[kInL].peakDb, -60, 1e-3);
}

TEST_F(MeterBallistics, HeldPeaksNeverFall) {
    run(signal(0.5f, 0.1f), 1, 0.05, true);
    const float held = meters.channels[kOutL].holdDb;
    // Twenty seconds, ten times the normal waiting time, so the hold stays because of holdPeaks
    // and not because it is still waiting.
    run(signal(0, 0), 400, 0.05, true);
    EXPECT_FLOAT_EQ(meters.channels[kOutL].holdDb, held);
    run(signal(0.7f, 0.1f), 1, 0.05, true);
    EXPECT_NEAR(meters.channels[kOutL].holdDb, db(0.7f), 1e-4) << "a higher peak still takes the hold";
}

TEST_F(MeterBallistics, MidAndSideMoveOnlyWithTheSecondSet) {
    // The second set has its own order: index 0 goes to channel kInM and index 3 to kOutS. The
    // first set keeps feeding left and right meanwhile.
    Meter m = signal(0.5f, 0.5f);
    m.hasSecond = true;
    m.peak2[0] = 0.25f; // input mid
    m.peak2[3] = 1.0f;  // output side
    m.level2[0] = 0.1f;
    run(m, 1);
    EXPECT_TRUE(meters.hasSecond);
    EXPECT_NEAR(meters.channels[kInM].peakDb, db(0.25f), 1e-4);
    EXPECT_NEAR(meters.channels[kInM].levelDb, db(0.1f), 1e-4);
    EXPECT_EQ(meters.channels[kOutS].clip, 1);
    m.hasSecond = false;
    // Five frames of 1/60 s would lower a released peak by 12 dB, so an unchanged value shows that
    // the channel was not updated at all.
    run(m, 5);
    EXPECT_FALSE(meters.hasSecond);
    EXPECT_NEAR(meters.channels[kInM].peakDb, db(0.25f), 1e-4) << "frozen while no second set arrives";
}

TEST_F(MeterBallistics, DamagedSamplesReadAsSilence) {
    run(signal(0.5f, 0.5f), 1);
    const float before = meters.channels[kInL].peakDb;
    // Besides NaN, the infinities and a negative value, 1e-7 is included: it is finite and
    // positive but equals -140 dB, below the floor.
    const float bad[] = {NAN, INFINITY, -INFINITY, -1.0f, 1e-7f};
    for (float v : bad) {
        SCOPED_TRACE(v);
        Meter m = signal(v, v);
        m.gainReduction = v;
        meters.update(m, clock.now, kRelease, true); // dt 0: nothing falls, nothing should rise
        EXPECT_FLOAT_EQ(meters.channels[kInL].peakDb, before);
        EXPECT_TRUE(std::isfinite(meters.channels[kInL].levelDb));
        EXPECT_EQ(meters.channels[kInL].clip, 0);
        EXPECT_TRUE(std::isfinite(meters.gainReductionDb));
    }
    // If NaN were stored, every later time difference would be NaN as well. The last good time has
    // to stay.
    meters.update(signal(0.5f, 0.5f), NAN, kRelease, false);
    EXPECT_DOUBLE_EQ(meters.lastTime, clock.now) << "a NaN time is not remembered";
}

TEST_F(MeterBallistics, GainReductionRisesAtOnceAndFallsAtAQuarterOfTheRelease) {
    Meter m = signal(0.5f, 0.5f);
    // Reduction comes in as negative dB and is kept as a positive amount, so -6 reads as 6.
    m.gainReduction = -6;
    run(m, 1, 0.01, false);
    EXPECT_FLOAT_EQ(meters.gainReductionDb, 6);
    EXPECT_FLOAT_EQ(meters.gainReductionHoldDb, 6);
    m.gainReduction = 0;
    run(m, 1, 0.01, false);
    // One frame of 0.01 s takes off 0.27 * 144 * 0.01 = 0.389, leaving 5.611.
    EXPECT_NEAR(meters.gainReductionDb, 6 - 0.27 * kRelease * 0.01, 1e-4);
    EXPECT_FLOAT_EQ(meters.gainReductionHoldDb, meters.gainReductionDb)
        << "without holdPeaks the hold follows";
    run(m, 1, 0.01, true);
    // Taken after the switch to holdPeaks, so the value is the one that must now stay while the
    // reduction itself keeps falling.
    const float held = meters.gainReductionHoldDb;
    run(m, 10, 0.01, true);
    EXPECT_FLOAT_EQ(meters.gainReductionHoldDb, held);
    m.gainReduction = 3; // positive values are no reduction
    // At 0.389 per frame, 100 frames allow a fall of nearly 39 dB, so the value has to stop at 0
    // and not go negative.
    run(m, 100, 0.01, false);
    EXPECT_FLOAT_EQ(meters.gainReductionDb, 0);
}

// ---- drawing ----

const KSTMeterStyle kStyle = shaperMeterStyle();

// The bar's vertical mapping, as the column lays it out over (y, h).
float levelY(float y, float h, float db, float hairline = 1) {
    // The clip lamp takes 5 units above a height of 120 and 4 otherwise, and two hairlines follow
    // before the scale starts. For y 50 and h 200 the scale starts at 57 and is 193 long, so -18
    // dB, a third of the way from 3 to -60, lies at 121.3. Levels outside the range are pinned to
    // its ends.
    const float p = h > 120 ? 5.0f : 4.0f;
    const float y0 = y + p + 2 * hairline;
    const float h0 = h - p - 2 * hairline;
    return y0 + std::clamp((kStyle.topDb - db) / (kStyle.topDb - kStyle.bottomDb), 0.0f, 1.0f) * h0;
}

TEST(MeterFillZones, FillsEachZoneUpToTheLevelWithABrightLeftRim) {
    struct Case {
        const char* name;
        float level;
        int zones;
        float topOfLast; // dB at the top of the last zone drawn
    };
    // A level exactly on a boundary must not open the zone above it with an empty fill, so -3
    // gives 2 zones and not 3. A level above the scale fills to the top, and one below it draws
    // nothing.
    const Case cases[] = {
        {"in the lowest zone", -30, 1, -30},  {"in the second zone", -6, 2, -6},
        {"exactly on a boundary", -3, 2, -3}, {"in the over zone", 1, 4, 1},
        {"above the top", 12, 4, 3},          {"below the bottom", -70, 0, 0},
    };
    const float x = 10, y = 100, w = 8, h = 63; // 1 unit per dB
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing d;
        kst_meter_fill_zones(d.vg(), &kStyle, x, y, w, h, c.level, 0.45f);
        const auto fills = d.fills();
        ASSERT_EQ(fills.size(), static_cast<size_t>(c.zones));
        // The bottom edges of the zones. A zone starts where the one below it ends, so its bottom
        // does not depend on the level; the level shapes only the top of the last zone drawn.
        const float lower[4] = {kStyle.bottomDb, kStyle.zone1Db, kStyle.zone2Db, kStyle.zone3Db};
        for (int k = 0; k < c.zones; ++k) {
            const RecordedCall& zone = *fills[k];
            EXPECT_NEAR(zone.bounds.maxY, y + (kStyle.topDb - lower[k]), 1e-3) << "zone " << k;
            EXPECT_NEAR(zone.bounds.minX, x, 1e-3);
            EXPECT_NEAR(zone.bounds.maxX, x + w, 1e-3);
            EXPECT_TRUE(zone.isGradient());
            // The alpha argument replaces that of both gradient colours. This is how the same
            // zones serve for the solid level and the paler peak.
            NVGcolor edge = kStyle.edgeColour, colour = kStyle.zoneColours[k];
            edge.a = colour.a = 0.45f;
            EXPECT_TRUE(sameColour(zone.paint.innerColor, edge));
            EXPECT_TRUE(sameColour(zone.paint.outerColor, colour));
            // The rim runs from the bar's left edge over its first 3 units: NanoVG keeps a linear
            // gradient's length as its feather and its start shifted by a large constant along its direction.
            EXPECT_NEAR(zone.paint.feather, 3, 1e-3);
            // The value is about -99990, where neighbouring floats are nearly 0.01 apart, hence
            // the wide tolerance.
            EXPECT_NEAR(zone.paint.xform[4], x - 1e5f, 0.05);
            EXPECT_NEAR(zone.paint.xform[2], 1, 1e-4) << "horizontal";
        }
        if (c.zones > 0) {
            // With one unit per dB, a level of -30 ends at 100 + 33 = 133, and 12 is cut to 3 and
            // ends at 100.
            EXPECT_NEAR(fills.back()->bounds.minY, y + (kStyle.topDb - c.topOfLast), 1e-3);
        }
    }
}

TEST(MeterColumn, ClipLampPeakLineHoldAndReferenceLine) {
    // The first bar has peak 0.5, level -6, hold 0.5 and its clip set. The second has peak -10,
    // level -20 and hold -4, spread so that solid, pale, trough and hold marker can be probed
    // separately.
    KSTMeterChannel channels[2] = {{0.5f, -6, 0.5f, 0, 1}, {-10, -20, -4, 0, 0}};
    Drawing d;
    const float x = 20, y = 50, w = 21, h = 200;
    kst_ui_meter_column(d.vg(), x, y, w, h, channels, 2, kStyle.topDb, kStyle.bottomDb, 1);
    // The two bars share 21 units less a gap of 1, so each is 10 wide and the centres lie at 25
    // and 36.
    const float b = (w - 1) / 2;
    const float bar[2] = {x + b * 0.5f, x + b + 1 + b * 0.5f};

    // Clip lamps across the top 5 units (h > 120).
    EXPECT_NE(d.fillAt(bar[0], y + 2.5f, kStyle.overColour), nullptr);
    EXPECT_NE(d.fillAt(bar[1], y + 2.5f, kStyle.clipOffColour), nullptr);
    EXPECT_EQ(d.fillAt(bar[1], y + 2.5f, kStyle.overColour), nullptr);

    // The solid level in zone colour, the paler peak extension above it, the trough above that.
    auto topZoneColour = [&](float dbValue) {
        // The probe takes the uppermost fill at the bar's centre, 5 units in and past the 3 unit
        // rim, where the outer colour is the zone colour itself. Without a fill it returns
        // transparent black, so the comparison fails instead of dereferencing null.
        const RecordedCall* top = d.topFillAt(bar[1], levelY(y, h, dbValue));
        return top != nullptr ? top->paint.outerColor : nvgRGBA(0, 0, 0, 0);
    };
    NVGcolor pale = kStyle.zoneColours[0];
    pale.a = 0.45f;
    // The probe levels -25, -15 and -5 also keep clear of the reference line at -18 and the hold
    // marker at -4, which would otherwise be the top fill.
    EXPECT_TRUE(sameColour(topZoneColour(-25), kStyle.zoneColours[0])) << "below the level: solid";
    EXPECT_TRUE(sameColour(topZoneColour(-15), pale)) << "between level and peak: the pale peak";
    EXPECT_TRUE(sameColour(topZoneColour(-5), kStyle.trough)) << "above the peak: the trough";

    // The peak line: over colour at 0 dB and above, hold colour below.
    EXPECT_NE(d.fillAt(bar[0], levelY(y, h, 0.5f) + 0.5f, kStyle.overColour), nullptr);
    EXPECT_NE(d.fillAt(bar[1], levelY(y, h, -10) + 0.5f, kStyle.holdColour), nullptr);
    // Hold markers: two hairlines centred on the hold.
    const RecordedCall* hold = d.fillAt(bar[1], levelY(y, h, -4), kStyle.holdColour);
    ASSERT_NE(hold, nullptr);
    EXPECT_NEAR(hold->bounds.height(), 2, 1e-3);
    EXPECT_NEAR(hold->bounds.minY, levelY(y, h, -4) - 1, 1e-3);
    // The -18 dB reference line in white 0.45 over every bar.
    for (float bx : bar)
        EXPECT_NE(d.fillAt(bx, levelY(y, h, -18) + 0.5f, nvgRGBAf(1, 1, 1, 0.45f)), nullptr);
    // One outline per bar, a hairline wide.
    ASSERT_EQ(d.strokes().size(), 2u);
    EXPECT_FLOAT_EQ(d.strokes()[0]->strokeWidth, 1);
    EXPECT_TRUE(sameColour(d.strokes()[0]->colour(), kStyle.outline));
}

TEST(MeterColumn, SilentBarsDrawNoZonesAndBadArgumentsDrawNothing) {
    KSTMeterChannel silent[1] = {{-120, -120, -120, 0, 0}};
    Drawing d;
    kst_ui_meter_column(d.vg(), 0, 0, 10, 100, silent, 1, 3, -60, 1);
    // At the floor there is no peak line or hold marker either, so a silent bar shows no stray
    // line at its bottom.
    EXPECT_EQ(d.fills().size(), 3u) << "clip lamp, trough and the reference line only";
    // Empties the record, so the final check concerns the refused calls alone.
    d.clear();
    kst_ui_meter_column(d.vg(), 0, 0, 10, 100, nullptr, 1, 3, -60, 1);
    kst_ui_meter_column(d.vg(), 0, 0, 10, 100, silent, 0, 3, -60, 1);
    // Equal top and bottom would make the dB mapping divide by zero, so an empty range must be
    // refused before any layout.
    kst_ui_meter_column(d.vg(), 0, 0, 10, 100, silent, 1, -60, -60, 1);
    kst_ui_meter_column(nullptr, 0, 0, 10, 100, silent, 1, 3, -60, 1);
    kst_meter_fill_zones(d.vg(), nullptr, 0, 0, 10, 100, 0, 1);
    kst_meter_draw_ticks(d.vg(), nullptr, 0, 0, 100, 2, 1);
    EXPECT_TRUE(d.calls().empty());
}

TEST(MeterTicks, DrawsTheTicksWithinTheRangeReferenceInItsOwnColour) {
    struct Case {
        float top, bottom;
        size_t ticks;
    };
    // The ranges cut the scale at the bottom, then at both ends. All three contain -18, so exactly
    // one reference tick is expected in each.
    const Case cases[] = {{3, -60, 9}, {3, -30, 6}, {-4, -40, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.top << ".." << c.bottom);
        KSTMeterStyle style = kStyle;
        style.topDb = c.top;
        style.bottomDb = c.bottom;
        Drawing d;
        kst_meter_draw_ticks(d.vg(), &style, 30, 0, 200, -2.5f, 1);
        ASSERT_EQ(d.fills().size(), c.ticks);
        int references = 0;
        for (const auto* tick : d.fills()) {
            EXPECT_NEAR(tick->bounds.minX, 27.5f, 1e-3) << "a negative length draws to the left";
            EXPECT_NEAR(tick->bounds.maxX, 30, 1e-3);
            EXPECT_NEAR(tick->bounds.height(), 1, 1e-3);
            if (sameColour(tick->colour(), style.refTickColour)) ++references;
        }
        EXPECT_EQ(references, 1);
    }
}

class MeterDrawing : public ::testing::Test {
protected:
    // The time is the same on each call, so drawing twice in one test adds no elapsed time and the
    // second picture shows undecayed bars.
    void draw(bool second) {
        Meter m = signal(0.5f, 0.25f);
        m.hasSecond = second;
        meters.update(m, 1.0, kRelease, true);
        meters.draw(d.vg(), rect, kStyle, false, 0, nvgRGBA(0, 0, 0, 0), bright, dim);
    }
    Drawing d;
    SharedMeters meters;
    SharedMeters::Rect rect{600, 60, 52, 280};
    const NVGcolor bright = nvgRGBAf(1, 1, 1, 0.94f);
    const NVGcolor dim = nvgRGBAf(1, 1, 1, 0.4f);
};

TEST_F(MeterDrawing, WithoutMidSideTwoBarsPerColumnAndNoLetters) {
    draw(false);
    EXPECT_EQ(d.strokes().size(), 4u) << "one outline per bar";
    EXPECT_EQ(d.findText("L"), nullptr);
    EXPECT_EQ(d.findText("S"), nullptr);
    ASSERT_NE(d.findText("IN"), nullptr);
    ASSERT_NE(d.findText("OUT"), nullptr);
    EXPECT_TRUE(sameColour(d.findText("IN")->colour(), dim));
    // Label column L = max(0.22 w, 14) = 14; columns (52 - 14 - 4) / 2 = 17 wide.
    const float column = 17;
    // 600 + 17 + 2 + 14 + 2 = 635. The outlines are recorded as input left, input right, output
    // left, output right, so number 2 starts the output column and number 3 ends it at 652, the
    // rectangle's right edge.
    const float outX = rect.x + column + 2 + 14 + 2;
    EXPECT_NEAR(d.strokes()[2]->bounds.minX, outX, 0.6);
    EXPECT_NEAR(d.strokes()[3]->bounds.maxX, outX + column, 0.6);
}

TEST_F(MeterDrawing, WithMidSideFourBarsLettersAndTheStripRect) {
    draw(true);
    EXPECT_EQ(d.strokes().size(), 8u);
    for (const char* letter : {"L", "R", "M", "S"})
        EXPECT_NE(d.findText(letter), nullptr) << letter;
    EXPECT_TRUE(sameColour(d.findText("L")->colour(), kStyle.zoneColours[0]));
    EXPECT_TRUE(sameColour(d.findText("S")->colour(), nvgRGB(47, 124, 246)));
    EXPECT_GT(d.findText("M")->bounds.minY, rect.y + rect.h);
    // draw() records where the letters went: a strip from 598 to 654, 2 units wider than the
    // rectangle on both sides, starting at its bottom edge.
    EXPECT_FLOAT_EQ(meters.stripRect.x, rect.x - 2);
    EXPECT_FLOAT_EQ(meters.stripRect.y, rect.y + rect.h);
    EXPECT_FLOAT_EQ(meters.stripRect.w, rect.w + 4);
    EXPECT_FLOAT_EQ(meters.stripRect.h, 22);
}

TEST_F(MeterDrawing, ReadoutsShowTheHigherHoldOrMinusInfinity) {
    Meter m = signal(0, 0);
    // The other side stays at the floor, so "-6.0" (-6.02 to one decimal) proves that the readout
    // takes the higher of the two channels. Both output channels are at the floor, which is
    // written as "-inf".
    m.peak[0] = 0.5f; // input left only
    meters.update(m, 1.0, kRelease, true);
    meters.draw(d.vg(), rect, kStyle, false, 0, nvgRGBA(0, 0, 0, 0), bright, dim);
    const RecordedCall* in = d.findText("-6.0");
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(sameColour(in->colour(), dim));
    EXPECT_LT(in->bounds.maxY, rect.y) << "above the bars";
    const RecordedCall* out = d.findText("-inf");
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(sameColour(out->colour(), bright));
}

TEST_F(MeterDrawing, TickLabelsKeepEightUnitsApartExceptTheReference) {
    // With lamp and hairlines taken off, 54 units carry 63 dB, so 0 and -3 lie only 2.6 units
    // apart and one has to go.
    rect.h = 60; // crowded: -3 and -6 and others would overlap
    draw(false);
    std::vector<std::string> labels;
    // Picks the scale labels out of the recorded texts: "0" or a text starting with a minus, but
    // neither a readout with a decimal point nor "-inf".
    for (const auto* t : d.texts()) {
        if (!t->text.empty() && (t->text[0] == '-' || t->text == "0") &&
            t->text.find('.') == std::string::npos && t->text != "-inf")
            labels.push_back(t->text);
    }
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), "0");
    EXPECT_NE(std::find(labels.begin(), labels.end(), "-18"), labels.end()) << "the reference always shows";
    EXPECT_EQ(std::find(labels.begin(), labels.end(), "-3"), labels.end()) << "too close to 0";
    EXPECT_TRUE(sameColour(d.findText("-18")->colour(), bright));
    EXPECT_TRUE(sameColour(d.findText("0")->colour(), dim));
}

// Whatever the height, the scale labels never overlap, the reference included: the heights of the meter
// column at the editor's smallest, default and large sizes, and some in between.
TEST_F(MeterDrawing, NoTwoScaleLabelsOverlapAtAnyHeight) {
    for (float h : {40.0f, 49.7f, 60.0f, 90.0f, 127.0f, 150.0f, 280.0f, 600.0f}) {
        // Without this the labels of earlier heights would stay in the record and be compared with
        // those of the current one.
        d.clear();
        d.beginFrame(800, 800);
        rect.h = h;
        draw(true);
        d.endFrame();
        std::vector<const RecordedCall*> labels;
        for (const auto* t : d.texts())
            if (!t->text.empty() && (t->text[0] == '-' || t->text == "0") &&
                t->text.find('.') == std::string::npos && t->text != "-inf")
                labels.push_back(t);
        ASSERT_NE(d.findText("-18"), nullptr) << h << ": the reference always shows";
        for (size_t i = 0; i < labels.size(); ++i) {
            // Compares every pair, not just neighbours in drawing order, so the reference label is
            // checked against the others wherever it falls in the record.
            for (size_t j = i + 1; j < labels.size(); ++j) {
                const float ci = (labels[i]->bounds.minY + labels[i]->bounds.maxY) * 0.5f;
                const float cj = (labels[j]->bounds.minY + labels[j]->bounds.maxY) * 0.5f;
                EXPECT_GE(std::fabs(ci - cj), 7.25f) // glyph quads sit on whole pixels
                    << "height " << h << ": " << labels[i]->text << " and " << labels[j]->text;
            }
        }
    }
}

TEST_F(MeterDrawing, ARectangleTooShortForAScaleDrawsNoBarsOverTheCaptions) {
    // The lamp and hairlines alone need 4 + 2 = 6 units, so the space left for the scale would be
    // negative.
    rect.h = 3;
    draw(true);
    EXPECT_NE(d.findText("IN"), nullptr);
    for (const auto* fill : d.fills())
        EXPECT_LE(fill->bounds.maxY, rect.y + rect.h + 0.01f) << "nothing reaches below the rectangle";
    EXPECT_EQ(d.findText("-18"), nullptr);
}

TEST_F(MeterDrawing, MeterColumnWidthFromTheHostIsInPoints) {
    theme::gMeterColumnPt = 10;
    // The scale has to be set before drawing, since the recorded bounds are in device units.
    nvgScale(d.vg(), 2, 2); // 2 device units per content unit: 10 points are 5 content units
    draw(false);
    const RecordedCall& firstOutline = *d.strokes()[0];
    const RecordedCall& secondOutline = *d.strokes()[1];
    // From the left of the first bar to the right of the second is one whole column, and dividing
    // by the scale of 2 brings it back to content units.
    EXPECT_NEAR((secondOutline.bounds.maxX - firstOutline.bounds.minX) / 2, 5, 0.6);
}

} // namespace
} // namespace quarnel::app::panels
