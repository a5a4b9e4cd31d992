// Real pixels through NanoVG's OpenGL back end: what the recording cannot show (blending, scissoring,
// stencil fills) checked where it matters. Pictures land in the build folder for a look by eye.

#include "panels/kit.h"
#include "panels/meters.h"
#include "panels/theme.h"
#include "platform/offscreen/offscreen_canvas.h"
#include "platform/offscreen/test_fonts.h"
#include "support/picture_folder.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace quarnel::app::panels {
namespace {

using platform::OffscreenCanvas;
using undula::testing::pictureFolder;

class Pictures : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        canvas = OffscreenCanvas::create(240, 200, 2, &error);
        if (canvas == nullptr) GTEST_SKIP() << "EGL could not make an offscreen OpenGL 3 context: " << error;
        ASSERT_TRUE(platform::registerTestFonts(canvas->vg()));
        theme::gFoldTop = theme::gFoldBottom = theme::gFoldLeft = theme::gFoldRight = theme::gMeterColumnPt =
            0;
    }
    void save(const char* name) {
        const std::string path = pictureFolder() + "/" + name + ".png";
        std::string error;
        EXPECT_TRUE(canvas->writePng(path, &error)) << error;
    }
    void expectColour(float x, float y, NVGcolor expected, const char* what) {
        const NVGcolor c = canvas->pixelAt(x, y);
        EXPECT_NEAR(c.r, expected.r, 3 / 255.0) << what;
        EXPECT_NEAR(c.g, expected.g, 3 / 255.0) << what;
        EXPECT_NEAR(c.b, expected.b, 3 / 255.0) << what;
        EXPECT_NEAR(c.a, expected.a, 3 / 255.0) << what;
    }
    std::unique_ptr<OffscreenCanvas> canvas;
};

TEST_F(Pictures, ButtonsFillOutlineAndLabel) {
    const NVGcolor surface = nvgRGB(7, 5, 13);
    canvas->beginFrame(surface);
    NVGcontext* vg = canvas->vg();
    const KSTUITheme theme = kit::theme(vg);
    kst_ui_button(vg, &theme, 10, 10, 100, 30, -1, nullptr, KSTUIState::Normal, 1, 0, 1); // lit
    kst_ui_button(vg, &theme, 10, 50, 100, 30, -1, nullptr, KSTUIState::Hover, 0, 0, 1);  // hover
    kst_ui_button(vg, &theme, 10, 90, 100, 30, -1, nullptr, KSTUIState::Normal, 0, 1, 0); // disabled, on
    kst_ui_button(vg, &theme, 10, 130, 100, 40, -1, "Sync", KSTUIState::Normal, 1, 0, 1); // labelled
    const float w = kst_ui_dropdown(vg, &theme, 130, 10, 100, 30, "1/4 note", KSTUIState::Normal, 0);
    canvas->endFrame();
    save("kit");

    expectColour(60, 25, nvgRGB(255, 255, 255), "a lit button is filled with the foreground");
    // Hover: white at 0.12 over the surface, opaque in the picture.
    const float a = 0.12f;
    expectColour(60, 65, nvgRGBf(surface.r * (1 - a) + a, surface.g * (1 - a) + a, surface.b * (1 - a) + a),
                 "hover fill");
    expectColour(60, 105, surface, "a disabled button that is on is not lit");
    // The rounded corner leaves the very corner pixel to the background.
    expectColour(10.25f, 10.25f, surface, "outside the rounded corner");
    // The ink label on a lit button darkens some of its pixels.
    int dark = 0;
    for (float x = 40; x < 80; x += 0.5f) {
        for (float y = 140; y < 160; y += 0.5f)
            dark += canvas->pixelAt(x, y).r < 0.3f ? 1 : 0;
    }
    EXPECT_GT(dark, 20) << "label drawn in ink on the lit fill";
    EXPECT_LE(w, 100);
    expectColour(130 + w + 3, 25, surface, "nothing beyond the drop-down's returned width");
}

TEST_F(Pictures, MeterLightsItsZonesUpToTheLevel) {
    const NVGcolor backdrop = nvgRGB(0, 0, 0);
    canvas->beginFrame(backdrop);
    const KSTMeterStyle style = shaperMeterStyle();
    // One bar, 150 high: 5 units of clip lamp, then the -60..3 dB scale over 143 units.
    const KSTMeterChannel channels[2] = {{-6, -6, -6, 0, 0}, {1.0f, -1.0f, 1.0f, 0, 1}};
    kst_ui_meter_column(canvas->vg(), 20, 20, 41, 150, channels, 2, style.topDb, style.bottomDb, 0.5f);
    canvas->endFrame();
    save("meter");

    const float y0 = 20 + 5 + 1;
    const float h0 = 150 - 5 - 1;
    auto at = [&](float db) { return y0 + (3 - db) / 63 * h0; };
    const float bar0 = 20 + 10; // centre of the first bar (width 20)
    const float bar1 = 20 + 21 + 10;
    expectColour(bar0, at(-30), style.zoneColours[0], "lowest zone lit below the level");
    expectColour(bar0, at(-9), style.zoneColours[1], "second zone lit up to the level");
    expectColour(bar0, at(-1), style.trough, "trough above the level");
    expectColour(bar0, 22, style.clipOffColour, "clip lamp off");
    expectColour(bar1, 22, style.overColour, "clip lamp lit");
    expectColour(bar1, at(-1.5f), style.zoneColours[2], "third zone lit");
    // The left rim: the edge colour at the bar's very left.
    const NVGcolor rim = canvas->pixelAt(20.25f, at(-30));
    EXPECT_GT(rim.g, style.zoneColours[0].g + 0.1f) << "brighter rim on the left";
}

TEST_F(Pictures, SharedMetersShowBothColumnsWithScaleAndReadouts) {
    canvas->beginFrame(nvgRGB(13, 9, 23));
    SharedMeters meters;
    plugins::PluginInstance::InsertMeter m;
    m.active = true;
    for (int i = 0; i < 4; ++i) {
        m.peak[i] = i < 2 ? 0.5f : 0.125f; // input -6 dB, output -18 dB
        m.level[i] = m.peak[i];
        m.peak2[i] = m.level2[i] = 0.25f;
    }
    m.hasSecond = true;
    meters.update(m, 1.0, 144, true);
    const SharedMeters::Rect rect{20, 30, 100, 140};
    meters.draw(canvas->vg(), rect, shaperMeterStyle(), false, 0, nvgRGBA(0, 0, 0, 0),
                nvgRGBAf(1, 1, 1, 0.94f), nvgRGBAf(1, 1, 1, 0.4f));
    canvas->endFrame();
    save("shared-meters");

    // L = 22, columns (100 - 22 - 4) / 2 = 37 wide with four bars of 8.5; output column at 20 + 37 + 26.
    const float y0 = rect.y + 5 + 2;
    const float h0 = rect.h - 5 - 2;
    auto at = [&](float db) { return y0 + (3 - db) / 63 * h0; };
    const KSTMeterStyle style = shaperMeterStyle();
    const float inBar = rect.x + 4;
    const float outBar = rect.x + 37 + 2 + 22 + 2 + 4;
    expectColour(inBar, at(-9), style.zoneColours[1], "input lit at -9 dB (level -6)");
    expectColour(inBar, at(-4), style.trough, "input dark above its level");
    expectColour(outBar, at(-24), style.zoneColours[0], "output lit at -24 dB (level -18)");
    expectColour(outBar, at(-14), style.trough, "output dark above its level");
}

} // namespace
} // namespace quarnel::app::panels
