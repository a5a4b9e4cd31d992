#include "editor/panel_harness.h"
#include "editor/shaper_panel.h"
#include "panels/panel_api.h"
#include "platform/offscreen/offscreen_canvas.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace quarnel::editor {
namespace {

using testing::curveOf;
using testing::PanelHarness;

NVGcolor accent(int alpha) {
    return nvgRGBA(192, 168, 232, static_cast<unsigned char>(alpha));
}
const NVGcolor kPointHead = nvgRGBA(206, 120, 184, 255);

// View position of a curve position in the last frame.
struct ViewPoint {
    float x;
    float y;
};
ViewPoint viewOf(PanelHarness& host, float x, float y) {
    const Rect& r = host.shaper().curveRect;
    const float s = host.shaper().scale;
    return {(r.x + x * r.w) * s, (r.y + r.h - y * r.h) * s};
}

TEST(PanelLayout, A720UnitViewLeavesRoomForTheMeterColumn) {
    PanelHarness host;
    host.draw();
    const Rect& r = host.shaper().curveRect;
    EXPECT_NEAR(host.shaper().scale, 1.18f, 1e-5f);
    EXPECT_EQ(r.x, 26.0f);
    EXPECT_NEAR(r.w, 720.0f / 1.18f - 112.0f, 1e-3f);
    EXPECT_NEAR(r.y, 52.0f / 1.18f + 8.0f, 1e-4f);
    EXPECT_NEAR(host.shaper().meterRect.x - r.right(), 18.0f, 1e-3f);
    // The curve is sampled every two units: 249 segments over the 498-unit area. The flat default curve's
    // fill outline is those 250 samples plus the two bottom corners.
    const platform::RecordedCall* fill = nullptr;
    for (const platform::RecordedCall* call : host.canvas.fills())
        if (call->isGradient() && call->bounds.width() < 700.0f) fill = call;
    ASSERT_NE(fill, nullptr);
    ASSERT_EQ(fill->paths.size(), 1u);
    EXPECT_EQ(fill->paths[0].size(), 252u);
    // The panel object starts with its frame, so the frame's C functions take the same pointer.
    host.draw();
    EXPECT_EQ(QNPanelMenuAnchorCount(host.panel), 2); // TIMING: the trigger and span menus
}

TEST(PanelDock, TheMidiTabFollowsTheFrameRecord) {
    for (bool midi : {false, true}) {
        PanelHarness host;
        host.frame.receivesMidi = midi ? 1 : 0;
        host.settle();
        const std::vector<std::string> expected = midi ? std::vector<std::string>{"TIMING", "MIDI", "SHAPE"}
                                                       : std::vector<std::string>{"TIMING", "SHAPE"};
        EXPECT_EQ(host.shaper().frame.dock.pageNames, expected);
    }
}

TEST(PanelDrawing, ASinglePointCurveIsAFlatLineAtItsHeight) {
    PanelHarness host;
    host.frame.curve = curveOf({{0.0f, 0.5f, 0}});
    host.draw();
    const NVGcolor line = accent(245);
    for (float x : {0.05f, 0.5f, 0.95f}) {
        const ViewPoint p = viewOf(host, x, 0.5f);
        EXPECT_NE(host.canvas.strokeAt(p.x, p.y, line), nullptr) << x;
        const ViewPoint above = viewOf(host, x, 0.6f);
        EXPECT_EQ(host.canvas.strokeAt(above.x, above.y, line), nullptr) << x;
    }
}

TEST(PanelDrawing, DepthScalesTheDrawnGainAndThePlayheadDot) {
    struct Case {
        float depth;
        std::optional<float> depthLineY; // curve height of the depth line at the probe, none when not drawn
    };
    // "Saw Up" rises from 0 to 1 over 0.97 of the cycle; at phase 0.485 its value is 0.5.
    const Case cases[] = {{100.0f, std::nullopt}, {0.0f, 1.0f}, {50.0f, 0.75f}};
    for (const Case& c : cases) {
        PanelHarness host;
        host.values[0] = c.depth;
        host.frame.curve = shaper::shapeCurve(10);
        host.frame.phase = 0.485f;
        host.draw();
        const float gain = c.depthLineY.value_or(0.5f);
        const ViewPoint dot = viewOf(host, 0.485f, gain);
        EXPECT_NE(host.canvas.fillAt(dot.x, dot.y, kPointHead), nullptr) << c.depth;
        const NVGcolor depthLine = nvgRGBAf(1, 1, 1, 0.3f);
        const ViewPoint probe = viewOf(host, 0.2425f, c.depthLineY ? 1.0f - c.depth * 0.01f * 0.75f : 0.25f);
        EXPECT_EQ(host.canvas.strokeAt(probe.x, probe.y, depthLine) != nullptr, c.depthLineY.has_value())
            << c.depth;
        // The playhead line runs the whole height at the phase.
        const ViewPoint head = viewOf(host, 0.485f, 0.9f);
        EXPECT_NE(host.canvas.strokeAt(head.x, head.y, nvgRGBAf(1, 1, 1, 0.55f)), nullptr) << c.depth;
    }
}

TEST(PanelDrawing, WithoutARecordTheEmptyCurveFillsTheAreaAndNothingLiveIsDrawn) {
    PanelHarness host;
    EXPECT_EQ(host.draw(false), 0);
    const ViewPoint top = viewOf(host, 0.5f, 0.98f);
    const platform::RecordedCall* fill = host.canvas.topFillAt(top.x, top.y);
    ASSERT_NE(fill, nullptr);
    EXPECT_TRUE(fill->isGradient());
    EXPECT_EQ(host.canvas.findText("120.0 BPM"), nullptr);
    for (const platform::RecordedCall* call : host.canvas.fills())
        EXPECT_FALSE(platform::sameColour(call->colour(), kPointHead)) << "no playhead dot";
    EXPECT_EQ(QNShaperPanelDraw(nullptr, host.canvas.vg(), nullptr, nullptr, nullptr, nullptr, 720, 420), 0);
    EXPECT_EQ(QNShaperPanelDraw(host.panel, nullptr, nullptr, nullptr, nullptr, nullptr, 720, 420), 0);
}

TEST(PanelStatus, NamesTheTimingSource) {
    struct Case {
        int trigger;
        float tempo;
        int32_t hostTempoValid, clockRunning, noteHeld;
        const char* text; // null: no status at all
    };
    const Case cases[] = {
        {0, 120.0f, 1, 0, 0, "120.0 BPM"},
        {1, 98.5f, 0, 0, 0, "98.5 BPM  (no host tempo)"},
        {2, 0.0f, 0, 0, 0, "FREE  2.00 Hz"}, // the rate shows even without a tempo
        {3, 0.0f, 1, 0, 0, nullptr},
        {3, 120.0f, 1, 0, 0, "CLOCK STOPPED"},
        {3, 120.0f, 1, 1, 0, "CLOCK  120.0 BPM"},
        {5, 90.0f, 1, 0, 1, "GATE OPEN  90.0 BPM"},
        {5, 90.0f, 1, 0, 0, "GATE  90.0 BPM"},
    };
    for (const Case& c : cases) {
        PanelHarness host;
        host.values[5] = static_cast<float>(c.trigger);
        host.frame.tempo = c.tempo;
        host.frame.hostTempoValid = c.hostTempoValid;
        host.frame.clockRunning = c.clockRunning;
        host.frame.noteHeld = c.noteHeld;
        host.draw();
        bool anyStatus = false;
        for (const platform::RecordedCall* text : host.canvas.texts())
            anyStatus = anyStatus || text->text.find("BPM") != std::string::npos ||
                        text->text.find("CLOCK") != std::string::npos ||
                        text->text.find("FREE") != std::string::npos;
        if (c.text)
            EXPECT_NE(host.canvas.findText(c.text), nullptr) << c.text;
        else
            EXPECT_FALSE(anyStatus) << "trigger " << c.trigger;
    }
}

// Traces of one cycle for the frame record; all four inputs share one shape.
struct Traces {
    std::array<float, 512> low{}, high{}, out{};
    void fill(float peak) {
        for (int i = 0; i < 512; ++i) {
            low[i] = -peak;
            high[i] = peak * (i % 2 ? 1.0f : 0.5f);
            out[i] = peak;
        }
    }
    void attach(QNShaperFrame& frame) {
        frame.minLeft = frame.minRight = low.data();
        frame.maxLeft = frame.maxRight = high.data();
        frame.outPeak = out.data();
        frame.columns = 512;
    }
};

TEST(WaveLane, ZoomEasesTowardTheLoudestColumn) {
    struct Case {
        float peak;
        float zoomAfterOneFrame;
    };
    const Case cases[] = {
        {0.0f, 1.0f},                  // silence leaves the zoom where it is
        {0.085f, 1.0f + 7.0f * 0.12f}, // quiet: toward the cap of 8
        {0.9f, 1.0f},                  // loud: never below 1
        {0.17f, 1.0f + 4.0f * 0.12f},  // 0.85 / 0.17 = 5
    };
    for (const Case& c : cases) {
        PanelHarness host;
        Traces traces;
        traces.fill(c.peak);
        traces.attach(host.frame);
        host.draw();
        EXPECT_NEAR(host.shaper().waveZoom, c.zoomAfterOneFrame, 1e-4f) << c.peak;
    }
}

TEST(WaveLane, MissingTracesOrColumnsDrawNoLane) {
    const NVGcolor wave = nvgRGBAf(1, 1, 1, 0.2f);
    auto laneDrawn = [&](PanelHarness& host) {
        host.draw();
        for (const platform::RecordedCall* fill : host.canvas.fills())
            if (platform::sameColour(fill->colour(), wave)) return true;
        return false;
    };
    PanelHarness host;
    Traces traces;
    traces.fill(0.5f);
    traces.attach(host.frame);
    EXPECT_TRUE(laneDrawn(host));
    host.frame.columns = 0;
    EXPECT_FALSE(laneDrawn(host));
    traces.attach(host.frame);
    host.frame.maxRight = nullptr;
    EXPECT_FALSE(laneDrawn(host));
    host.callbacks.splitView = 1; // the left lane still has both its traces
    EXPECT_TRUE(laneDrawn(host));
    EXPECT_NE(host.canvas.findText("L"), nullptr);
}

TEST(WaveLane, LeavesAGapAfterTheWriteHeadWhileAudioRuns) {
    platform::RecordingCanvas canvas;
    std::array<float, 512> low{}, high{};
    low.fill(-0.5f);
    high.fill(0.5f);
    const Rect rect{0.0f, 0.0f, 512.0f, 100.0f}; // one unit per column
    for (bool live : {true, false}) {
        canvas.clear();
        canvas.beginFrame(600.0f, 200.0f);
        drawWaveLane(canvas.vg(), rect, low.data(), high.data(), nullptr, 512, 0.5f, 1.0f, live);
        canvas.endFrame();
        ASSERT_EQ(canvas.fills().size(), 1u);
        const platform::RecordedCall& lane = *canvas.fills()[0];
        // One shape on each side of the gap, one shape without it.
        EXPECT_EQ(lane.paths.size(), live ? 2u : 1u);
        for (int column : {256, 257, 268, 269}) {
            const bool empty = live && column >= 257 && column <= 268;
            EXPECT_EQ(lane.covers(column + 0.5f, 50.0f), !empty) << column << (live ? " live" : "");
        }
    }
}

size_t pointCount(const platform::RecordedCall& call) {
    size_t n = 0;
    for (const auto& path : call.paths)
        n += path.size();
    return n;
}

TEST(CurveSampling, EveryTwoUnitsButBoundedHoweverWideTheView) {
    struct Case {
        float width;     // view units
        size_t segments; // curve samples - 1
    };
    // 720: the 498-unit area of the default view. 20000 would ask for 8400 segments; 1e10 for more than
    // an integer holds.
    const Case cases[] = {{720.0f, 249}, {20000.0f, 1024}, {1e10f, 1024}};
    for (const Case& c : cases) {
        PanelHarness host(c.width, 420.0f);
        host.draw();
        const platform::RecordedCall* fill = nullptr;
        for (const platform::RecordedCall* call : host.canvas.fills())
            if (call->isGradient() && platform::sameColour(call->colour(), accent(70))) fill = call;
        ASSERT_NE(fill, nullptr) << c.width;
        // The fill's outline: every sample plus the two bottom corners.
        EXPECT_EQ(pointCount(*fill), c.segments + 3) << c.width;
    }
}

TEST(WaveLane, SplitLanesDrawAtMostAsManyColumnsAsTheSingleLane) {
    const NVGcolor wave = nvgRGBAf(1, 1, 1, 0.2f);
    std::vector<float> low(65536, -0.5f), high(65536, 0.5f), out(65536, 0.4f);
    for (size_t i = 0; i < low.size(); i += 2)
        high[i] = 0.25f; // every other column differs, so no two neighbours share an edge
    for (int split : {0, 1}) {
        PanelHarness host;
        host.callbacks.splitView = split;
        host.frame.minLeft = host.frame.minRight = low.data();
        host.frame.maxLeft = host.frame.maxRight = high.data();
        host.frame.outPeak = out.data();
        host.frame.columns = 65536;
        host.draw();
        int lanes = 0;
        for (const platform::RecordedCall* call : host.canvas.fills()) {
            if (!platform::sameColour(call->colour(), wave)) continue;
            ++lanes;
            // Four corners a column at most, for 512 columns.
            EXPECT_LE(pointCount(*call), 4u * 512u) << "split " << split;
        }
        EXPECT_EQ(lanes, split ? 2 : 1);
    }
}

TEST(WaveLane, OnlyColumnsWithSignalGetTheMinimumHeight) {
    const NVGcolor wave = nvgRGBAf(1, 1, 1, 0.2f);
    const Rect rect{0.0f, 0.0f, 512.0f, 100.0f}; // one unit per column, centre line at 50
    struct Case {
        const char* name;
        float low, high; // of column 100; every other column is silent
        bool drawn;
    };
    const Case cases[] = {
        {"silence", 0.0f, 0.0f, false},
        {"tiny_signal", -1e-4f, 1e-4f, true},    // thinner than the minimum: drawn 0.8 high
        {"one_sided", 0.0f, 0.3f, true},         // rises from the centre line
        {"damaged", std::nanf(""), 0.0f, false}, // NaN reads as silence
    };
    platform::RecordingCanvas canvas;
    for (const Case& c : cases) {
        std::array<float, 512> low{}, high{}, out{};
        low[100] = c.low;
        high[100] = c.high;
        canvas.clear();
        canvas.beginFrame(600.0f, 200.0f);
        drawWaveLane(canvas.vg(), rect, low.data(), high.data(), out.data(), 512, 0.0f, 1.0f, false);
        canvas.endFrame();
        const platform::RecordedCall* lane = nullptr;
        for (const platform::RecordedCall* call : canvas.fills())
            if (platform::sameColour(call->colour(), wave)) lane = call;
        EXPECT_EQ(lane != nullptr, c.drawn) << c.name << ": silent columns draw no line";
        for (const platform::RecordedCall* call : canvas.fills())
            EXPECT_GT(call->bounds.height(), 0.0f) << c.name;
        if (!lane) continue;
        EXPECT_GE(lane->bounds.height(), 0.8f - 1e-4f) << c.name;
        const float middle = (lane->bounds.minY + lane->bounds.maxY) * 0.5f;
        EXPECT_TRUE(lane->covers(100.5f, middle)) << c.name;
        EXPECT_FALSE(lane->covers(50.5f, middle)) << c.name;
        EXPECT_FALSE(lane->covers(101.5f, middle)) << c.name;
    }
}

// Real pixels: neighbouring columns of an even waveform blend into one even band, without the light
// seams that the anti-aliased edges of separate column rectangles leave where they overlap.
TEST(WaveLanePixels, AnEvenWaveformIsOneEvenBandWithoutSeams) {
    std::string error;
    auto canvas = platform::OffscreenCanvas::create(600, 120, 1.0f, &error);
    if (!canvas) GTEST_SKIP() << "no offscreen drawing context: " << error;
    std::array<float, 512> low{}, high{}, out{};
    low.fill(-0.6f);
    high.fill(0.6f);
    out.fill(0.3f);
    canvas->beginFrame(nvgRGB(7, 5, 13));
    // 1.13 pixels a column, so column edges fall between pixels everywhere along the lane.
    drawWaveLane(canvas->vg(), {10.0f, 10.0f, 578.56f, 100.0f}, low.data(), high.data(), out.data(), 512,
                 0.0f, 1.0f, false);
    canvas->endFrame();
    for (float y : {30.5f, 60.5f}) { // waveform alone; waveform under the output level
        float lowest = 1.0f;
        float highest = 0.0f;
        for (int x = 14; x < 584; ++x) {
            const NVGcolor c = canvas->pixelAt(static_cast<float>(x) + 0.5f, y);
            const float v = (c.r + c.g + c.b) / 3.0f;
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        EXPECT_GT(lowest, 0.1f) << y << ": the band is drawn";
        EXPECT_LE(highest - lowest, 1.5f / 255.0f) << y;
    }
}

} // namespace
} // namespace quarnel::editor
