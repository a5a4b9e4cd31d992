// Whole frames through PanelFrame::draw into real pixels: a content with a dock of knobs and a menu and the
// shared meters, drawn by NanoVG's OpenGL back end. The pixels that say the band, the value arcs and the lit
// meter zones sit where the geometry puts them are checked; the pictures land in the build folder.

#include "frame_test_support.h"
#include "panels/meters.h"
#include "panels/palette.h"
#include "platform/offscreen/offscreen_canvas.h"
#include "support/picture_folder.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace quarnel::app::panels {
namespace {

using platform::OffscreenCanvas;
using testing::knob;
using testing::menu;
using testing::RecordingHost;
using undula::testing::pictureFolder;

constexpr float kPi = std::numbers::pi_v<float>;

// `colour` at `alpha` over an opaque `below`, as the blending of the back end composes it.
NVGcolor over(NVGcolor colour, float alpha, NVGcolor below) {
    return nvgRGBf(colour.r * alpha + below.r * (1 - alpha), colour.g * alpha + below.g * (1 - alpha),
                   colour.b * alpha + below.b * (1 - alpha));
}

::testing::AssertionResult sameColour(NVGcolor got, NVGcolor want, float tolerance = 4 / 255.0f) {
    const float d =
        std::max({std::fabs(got.r - want.r), std::fabs(got.g - want.g), std::fabs(got.b - want.b)});
    if (d <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << std::lround(got.r * 255) << ", " << std::lround(got.g * 255) << ", "
           << std::lround(got.b * 255) << "), want (" << std::lround(want.r * 255) << ", "
           << std::lround(want.g * 255) << ", " << std::lround(want.b * 255) << ")";
}

// The shaper's palette: surface and accent.
const NVGcolor kSurface = nvgRGB(7, 5, 13);
const NVGcolor kAccent = nvgRGB(192, 168, 232);
// A backdrop far from the surface and changing from top to bottom, so that the band's translucency and the
// gradient both show in the pixels (the palette's own backdrop lies within a few steps of the surface).
const NVGcolor kTop = nvgRGB(230, 200, 40);
const NVGcolor kBottom = nvgRGB(40, 120, 230);
const NVGcolor kWhite = nvgRGB(255, 255, 255);

// The view matches the design size, so the content is drawn at the smallest scale, 1.18, and the cells at
// 0.8. Six items in one tab make one row of six 64-unit cells: the band is 6 x 64 + 20 = 404 wide, centred
// at x = 158, and 94 x 0.8 + 30 = 105.2 high including its 10-unit bottom margin.
constexpr float kViewW = 720;
constexpr float kViewH = 420;
constexpr float kContentScale = 1.18f;
constexpr float kBandX = 158;
constexpr float kBandY = kViewH - 105.2f;
constexpr float kBandW = 404;
constexpr float kBandH = 95.2f;
constexpr float kGridX = kBandX + 10;
constexpr float kCellY = kBandY + 10;
constexpr float kCellW = 64;

// The knob of cell k: centre 31 design units below the cell top, arc radius 23, both at the cell scale.
DockPoint knobCentre(int cell) {
    return {kGridX + kCellW * (static_cast<float>(cell) + 0.5f), kCellY + 31 * 0.8f};
}
constexpr float kArcRadius = 23 * 0.8f;
constexpr float kArcStart = 3 * kPi / 4;
constexpr float kArcEnd = 9 * kPi / 4;

struct KnobCase {
    const char* name;
    uint32_t id;
    float position; // normalized value shown
    bool enabled;
};

// Cells 0-4, in this order; cell 5 holds a menu. The knob that is dragged is depth (id 0), whose plain
// range is the knob helper's 0...100; the others only show what the host holds.
const KnobCase kKnobs[] = {
    {"empty", 1, 0.0f, true}, {"quarter", 0, 0.25f, true},   {"three_quarters", 2, 0.75f, true},
    {"full", 3, 1.0f, true},  {"disabled", 4, 0.75f, false},
};

// Meter bars. The content draws the meters at (480, 40, 100, 160) content units: label column 22, columns
// 37 wide with two bars of 18 each, the output column at 480 + 37 + 2 + 22 + 2.
struct BarCase {
    const char* name;
    int channel;      // index into the snapshot's peak/level
    float barCentreX; // content units
    float levelDb;
    float peakDb;
};

const BarCase kBars[] = {
    {"input_left", 0, 480 + 9, -1, -1},
    {"input_right", 1, 480 + 19 + 9, -6, -6},
    {"output_left", 2, 543 + 9, -20, -10},
    {"output_right", 3, 543 + 19 + 9, -40, -40},
};
constexpr float kMeterX = 480;
constexpr float kMeterY = 40;
constexpr float kMeterW = 100;
constexpr float kMeterH = 160;

float amplitude(float db) {
    return std::pow(10.0f, db / 20.0f);
}

class DockPictures : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        canvas = OffscreenCanvas::create(static_cast<int>(kViewW), static_cast<int>(kViewH), 2, &error);
        if (canvas == nullptr) GTEST_SKIP() << "EGL could not make an offscreen OpenGL 3 context: " << error;
        ASSERT_TRUE(platform::registerTestFonts(canvas->vg()));
        savedPalette = quarneltheme::currentPalette();
        quarneltheme::currentPalette() = &shapertheme::palette;
        frame.isPublished = [](uint32_t id) { return id < 13; };
        frame.defaultValue = [](uint32_t) { return 0.0f; };
        frame.clock = [] { return 1.0; }; // a still clock: the meters neither rise nor fall between frames
        input.x = input.y = -1;
        for (const KnobCase& k : kKnobs)
            host.values[k.id] = k.position * 100;
        snapshot.active = 1;
        for (const BarCase& bar : kBars) {
            snapshot.peak[bar.channel] = amplitude(bar.peakDb);
            snapshot.level[bar.channel] = amplitude(bar.levelDb);
        }
    }
    void TearDown() override {
        if (savedPalette != nullptr) quarneltheme::currentPalette() = savedPalette;
    }

    // One frame; the host's one-frame flags are cleared afterwards.
    void step() {
        canvas->beginFrame();
        current() = this;
        frame.draw(canvas->vg(), kViewW, kViewH, &input, &host.callbacks, &snapshot, &DockPictures::content,
                   kTop, kBottom);
        current() = nullptr;
        canvas->endFrame();
        input.pressed = input.released = input.doubleClick = input.longPress = 0;
    }
    // The band is sized from the previous frame's items, so it first shows in the second frame; that frame's
    // grid still leaves room for the page selector of the first frame's one-cell pages, so the third frame
    // is the first settled one.
    void firstFrames() {
        for (int i = 0; i < 3; ++i)
            step();
    }

    void save(const char* name) {
        std::string error;
        EXPECT_TRUE(canvas->writePng(pictureFolder() + "/" + name + ".png", &error)) << error;
    }
    NVGcolor at(float x, float y) const { return canvas->pixelAt(x, y); }
    NVGcolor background(float y) const {
        const float t = y / kViewH;
        return nvgRGBf(kTop.r + (kBottom.r - kTop.r) * t, kTop.g + (kBottom.g - kTop.g) * t,
                       kTop.b + (kBottom.b - kTop.b) * t);
    }
    NVGcolor bandFill(float y) const { return over(kSurface, 0.78f, background(y)); }

    // Samples the knob's track every 0.1 rad, clear of the round caps: the accent must cover it up to
    // `until` and the bare track (white at `trackAlpha`) must show past it. `until` at the start: no arc.
    void expectArcUpTo(int cell, float until, float trackAlpha, const char* what) {
        const DockPoint c = knobCentre(cell);
        for (float a = kArcStart + 0.12f; a < kArcEnd - 0.1f; a += 0.1f) {
            if (std::fabs(a - until) < 0.12f) continue; // the arc's own round cap
            const float x = c.x + kArcRadius * std::cos(a);
            const float y = c.y + kArcRadius * std::sin(a);
            const NVGcolor want = a < until ? kAccent : over(kWhite, trackAlpha, bandFill(y));
            EXPECT_TRUE(sameColour(at(x, y), want))
                << what << " at " << (a - kArcStart) / (kArcEnd - kArcStart) << " of the travel";
        }
    }

    std::unique_ptr<OffscreenCanvas> canvas;
    const quarneltheme::Palette* savedPalette = nullptr;
    PanelFrame frame;
    RecordingHost host;
    QNPanelInput input{};
    QNPanelMeter snapshot{};
    SharedMeters meters;
    bool secondTab = false; // two more knobs on a tab of their own

private:
    static DockPictures*& current() {
        static DockPictures* fixture = nullptr;
        return fixture;
    }
    // The test content: the meters at the upper right and a dock of five knobs and a menu.
    static void content(PanelContext& context) {
        DockPictures& f = *current();
        f.meters.update(context.meter, context.time, 144, true);
        f.meters.draw(context.vg, {kMeterX, kMeterY, kMeterW, kMeterH}, shaperMeterStyle(), false, 0,
                      nvgRGBA(0, 0, 0, 0), nvgRGBAf(1, 1, 1, 0.94f), nvgRGBAf(1, 1, 1, 0.4f));
        for (size_t k = 0; k < std::size(kKnobs); ++k) {
            DockItem item = knob(context, kKnobs[k].name, kKnobs[k].id);
            item.enabled = kKnobs[k].enabled;
            context.dockItem(std::move(item));
        }
        context.dockItem(menu("span", {"1/4", "1/2", "1 bar"}, 1, [](PanelContext&, int32_t) {}));
        if (!f.secondTab) return;
        context.currentGroup = "FX";
        for (const char* key : {"fx_a", "fx_b"}) {
            DockItem item = knob(context, key, 5);
            item.tag = 1;
            context.dockItem(std::move(item));
        }
    }
};

TEST_F(DockPictures, TheBandIsFilledWithTheSurfaceInsideItsRectAndTheBackdropShowsAroundIt) {
    firstFrames();
    save("dock-band");
    ASSERT_GT(frame.dock.bandHeight, 0.0f);

    const float midY = kBandY + kBandH / 2;
    const float midX = kBandX + kBandW / 2;
    struct Probe {
        const char* what;
        float x, y;
        bool inside;
    };
    const Probe probes[] = {
        {"just inside the left edge", kBandX + 3, midY, true},
        {"just inside the right edge", kBandX + kBandW - 3, midY, true},
        {"in the top margin above the cells", midX, kBandY + 4, true},
        {"in the left margin beside the first cell", kBandX + 6, kCellY + 20, true},
        {"left of the band", kBandX - 3, midY, false},
        {"right of the band", kBandX + kBandW + 3, midY, false},
        {"above the band", midX, kBandY - 3, false},
        {"in the margin below the band", midX, kBandY + kBandH + 4, false},
        {"beyond the rounded corner", kBandX + 1.5f, kBandY + 1.5f, false},
    };
    for (const Probe& p : probes) {
        const NVGcolor want = p.inside ? bandFill(p.y) : background(p.y);
        EXPECT_TRUE(sameColour(at(p.x, p.y), want)) << p.what;
    }
}

TEST_F(DockPictures, EachKnobsValueArcEndsAtTheAngleOfItsValue) {
    firstFrames();
    save("dock-knobs");
    for (size_t k = 0; k < std::size(kKnobs); ++k) {
        const KnobCase& c = kKnobs[k];
        SCOPED_TRACE(c.name);
        // A disabled control shows no value, whatever it holds.
        const float until = c.enabled ? kArcStart + 1.5f * kPi * c.position : kArcStart;
        expectArcUpTo(static_cast<int>(k), until, 0.12f, c.name);
    }
}

TEST_F(DockPictures, EachKnobsPointerAimsAtItsValue) {
    firstFrames();
    for (size_t k = 0; k < std::size(kKnobs); ++k) {
        const KnobCase& c = kKnobs[k];
        SCOPED_TRACE(c.name);
        const DockPoint centre = knobCentre(static_cast<int>(k));
        const float theta = kArcStart + 1.5f * kPi * c.position;
        // The pointer runs from 5.4 to 15.84 design units out; 10 lies on it, and the cap shows opposite.
        const float r = 10 * 0.8f;
        const NVGcolor cap = over(kWhite, 0.1f, bandFill(centre.y));
        const NVGcolor tip = over(kWhite, c.enabled ? 0.95f : 0.4f, cap);
        EXPECT_TRUE(
            sameColour(at(centre.x + r * std::cos(theta), centre.y + r * std::sin(theta)), tip, 6 / 255.0f))
            << "on the pointer";
        EXPECT_TRUE(sameColour(at(centre.x - r * std::cos(theta), centre.y - r * std::sin(theta)), cap))
            << "opposite the pointer";
    }
}

TEST_F(DockPictures, ADraggedKnobDrawsItsNewValueAndLightsItsTrackUntilTheRelease) {
    firstFrames();
    // The quarter knob in cell 1: decide the drag, then 110 units up take it from 0.25 to 0.75.
    const DockPoint c = knobCentre(1);
    input.x = c.x;
    input.y = c.y + 10;
    input.down = input.pressed = 1;
    step();
    input.y -= 7;
    step();
    input.y -= 110;
    step();
    step(); // the host's new value reaches the item declared in this frame
    save("dock-knob-dragged");
    ASSERT_FLOAT_EQ(host.values[0], 75.0f);
    expectArcUpTo(1, kArcStart + 1.5f * kPi * 0.75f, 0.2f, "while dragged");
    expectArcUpTo(2, kArcStart + 1.5f * kPi * 0.75f, 0.12f, "a knob not dragged");

    input.down = 0;
    input.released = 1;
    step();
    step();
    expectArcUpTo(1, kArcStart + 1.5f * kPi * 0.75f, 0.12f, "after the release");
}

TEST_F(DockPictures, MetersAreLitInTheirZoneColoursUpToTheLevelAndDarkAbove) {
    firstFrames();
    save("dock-meters");
    // The renderer's vertical scale is the content scale, so a hairline is 1 / 1.18 content units; the
    // scale starts below the 5-unit clip lamp and two hairlines and runs from 3 dB down to -60 dB.
    const float hairline = 1 / kContentScale;
    const float y0 = kMeterY + 5 + 2 * hairline;
    const float h0 = kMeterH - 5 - 2 * hairline;
    const auto viewY = [&](float db) { return (y0 + (3 - db) / 63 * h0) * kContentScale; };
    // The shaper's zones: orange up to -3 dB, red above; the trough and the unlit clip lamp share one red.
    const NVGcolor orange = nvgRGB(255, 132, 0);
    const NVGcolor red = nvgRGB(255, 42, 30);
    const NVGcolor trough = nvgRGB(52, 9, 9);

    struct Probe {
        int bar; // index into kBars
        float db;
        NVGcolor want;
        const char* what;
    };
    const Probe probes[] = {
        {0, -2, red, "the zone between -3 and 0 dB lit red"},
        {0, -8, orange, "the zone below -3 dB lit orange"},
        {0, 1.5f, trough, "above the level, past 0 dB"},
        {1, -9, orange, "below the level"},
        {1, -3.5f, trough, "above the level"},
        {2, -30, orange, "below the level"},
        {2, -14, over(orange, 0.45f, trough), "the peak's pale extension above the level"},
        {2, -6, trough, "above the peak"},
        {3, -50, orange, "below the level"},
        {3, -32, trough, "above the level"},
    };
    for (const Probe& p : probes) {
        const BarCase& bar = kBars[p.bar];
        EXPECT_TRUE(sameColour(at(bar.barCentreX * kContentScale, viewY(p.db)), p.want))
            << bar.name << " at " << p.db << " dB: " << p.what;
    }
    for (const BarCase& b : kBars)
        EXPECT_TRUE(sameColour(at(b.barCentreX * kContentScale, (kMeterY + 2.5f) * kContentScale), trough))
            << b.name << ": no clip below 0 dB";
}

TEST_F(DockPictures, CellsSlidingBetweenPagesAreCutOffAtTheGridEdge) {
    secondTab = true;
    firstFrames();
    // Two tabs add the page selector: the band grows by its 30-unit strip, the row of cells stays as it is.
    constexpr float bandY = kViewH - (94 * 0.8f + 30 + 20 + 10);
    constexpr float cellY = bandY + 10;
    ASSERT_EQ(frame.dock.pageCount, 2);
    ASSERT_EQ(frame.dock.pageTabRects.size(), 2u);

    // A tap on the second tab starts the slide; in the release frame the strip has eased 0.3 of a page
    // (115.2 units) to the left, which puts the second knob's cap and arc across the band's left margin
    // (centre 148.8, cap out to 163.2, arc out to 168.4; the grid begins at 168).
    const DockRect tab = frame.dock.pageTabRects[1];
    input.x = tab.x + tab.w / 2;
    input.y = tab.y + tab.h / 2;
    input.down = input.pressed = 1;
    step();
    input.down = 0;
    input.released = 1;
    step();
    save("dock-sliding");
    ASSERT_EQ(frame.dock.activePage, 1);
    ASSERT_NEAR(frame.dock.scroll, 0.3f * (kBandW - 20), 0.01f);

    // The margin between the band's edge and the grid shows the band's own fill and nothing of the cell.
    int stray = 0;
    for (float x = kBandX + 2.5f; x < kGridX - 0.5f; x += 0.5f) {
        for (float y = cellY; y < cellY + 50; y += 0.5f)
            stray += sameColour(at(x, y), bandFill(y)) ? 0 : 1;
    }
    EXPECT_EQ(stray, 0) << "pixels of a sliding cell outside the grid";
    // Inside the grid the strip is drawn where the slide has brought it: the third knob's cap.
    const float slid = 0.3f * (kBandW - 20);
    const float capY = cellY + 31 * 0.8f;
    EXPECT_TRUE(sameColour(at(kGridX + kCellW * 2.5f - slid, capY), over(kWhite, 0.1f, bandFill(capY))));
}

} // namespace
} // namespace quarnel::app::panels
