/*
 * Draws with NanoVG into offscreen OpenGL canvases and reads the pixels back to check position,
 * colour, alpha, text, PNG output and failure reports. A drawing test gets its canvas from
 * makeCanvas, skips itself when none can be made, draws between beginFrame and endFrame, and reads
 * pixels after that. Positions given to expectPixel are in the units of the drawing calls, so the
 * same expectations hold at each scale.
 */
#include "platform/offscreen/offscreen_canvas.h"
#include "platform/offscreen/test_fonts.h"
#include "support/picture_folder.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace quarnel::platform {
namespace {

using undula::testing::pictureFolder;

// Returns null when creation fails, and prints the reason so that a skipped test still shows its
// cause in the log.
std::unique_ptr<OffscreenCanvas> makeCanvas(int w, int h, float scale) {
    std::string error;
    auto canvas = OffscreenCanvas::create(w, h, scale, &error);
    if (canvas == nullptr) std::fprintf(stderr, "offscreen canvas unavailable: %s\n", error.c_str());
    return canvas;
}

// GTEST_SKIP returns from the function it stands in, so this must be used in the test body itself;
// in a helper it would leave the helper and the test would go on with a null canvas.
#define REQUIRE_CANVAS(c)                                                                                    \
    if ((c) == nullptr) GTEST_SKIP() << "EGL could not make an offscreen OpenGL 3 context here"

// Channels are compared on the 0 to 255 scale, with a tolerance of 2 for rounding in blending and
// read-back.
void expectPixel(const OffscreenCanvas& canvas, float x, float y, int r, int g, int b, int a) {
    const NVGcolor c = canvas.pixelAt(x, y);
    EXPECT_NEAR(c.r * 255, r, 2) << "at " << x << "," << y;
    EXPECT_NEAR(c.g * 255, g, 2) << "at " << x << "," << y;
    EXPECT_NEAR(c.b * 255, b, 2) << "at " << x << "," << y;
    EXPECT_NEAR(c.a * 255, a, 2) << "at " << x << "," << y;
}

// The pixel width expected for a canvas 100 units wide: scale 2 gives 200.
struct ScaleCase {
    float scale;
    int pixelWidth;
};

class OffscreenScaleTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(OffscreenScaleTest, DrawsWhereNanoVGWasToldTopRowFirst) {
    auto canvas = makeCanvas(100, 60, GetParam().scale);
    REQUIRE_CANVAS(canvas);
    EXPECT_EQ(canvas->pixelWidth(), GetParam().pixelWidth);
    canvas->beginFrame(nvgRGB(0, 0, 255));
    nvgBeginPath(canvas->vg());
    nvgRect(canvas->vg(), 10, 5, 30, 10); // near the top: a flipped read-back would put it at the bottom
    nvgFillColor(canvas->vg(), nvgRGB(255, 0, 0));
    nvgFill(canvas->vg());
    canvas->endFrame();

    // The rectangle spans x 10 to 40 and y 5 to 15, so (25, 10) is inside. In a canvas 60 high,
    // (25, 50) is its mirror image and would be red if the rows were flipped; (50, 10) lies to the
    // right.
    expectPixel(*canvas, 25, 10, 255, 0, 0, 255);
    expectPixel(*canvas, 25, 50, 0, 0, 255, 255);
    expectPixel(*canvas, 50, 10, 0, 0, 255, 255);
}

INSTANTIATE_TEST_SUITE_P(Scales, OffscreenScaleTest, ::testing::Values(ScaleCase{1, 100}, ScaleCase{2, 200}));

TEST(OffscreenCanvas, TranslucentColoursReadBackWithStraightAlpha) {
    auto canvas = makeCanvas(40, 40, 1);
    REQUIRE_CANVAS(canvas);
    canvas->beginFrame();
    nvgBeginPath(canvas->vg());
    nvgRect(canvas->vg(), 0, 0, 40, 40);
    nvgFillColor(canvas->vg(), nvgRGBA(200, 100, 50, 128));
    nvgFill(canvas->vg());
    canvas->endFrame();
    // If the colours came back multiplied by alpha, red would read about 100 (200 * 128 / 255)
    // instead of 200.
    expectPixel(*canvas, 20, 20, 200, 100, 50, 128);
}

TEST(OffscreenCanvas, DrawsTextWithTheTestFonts) {
    auto canvas = makeCanvas(120, 40, 1);
    REQUIRE_CANVAS(canvas);
    ASSERT_TRUE(registerTestFonts(canvas->vg()));
    canvas->beginFrame(nvgRGB(0, 0, 0));
    nvgFontFace(canvas->vg(), "sans-bold");
    nvgFontSize(canvas->vg(), 30);
    nvgTextAlign(canvas->vg(), NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    nvgFillColor(canvas->vg(), nvgRGB(255, 255, 255));
    nvgText(canvas->vg(), 0, 0, "IIII", nullptr);
    canvas->endFrame();
    int lit = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 120; ++x)
            lit += canvas->pixel(x, y).r > 0.5f ? 1 : 0;
    }
    // A low bar out of 4800 pixels: it proves that glyphs were drawn without depending on their
    // exact shape.
    EXPECT_GT(lit, 100);
}

TEST(OffscreenCanvas, WritesAPngOfItsPixelSize) {
    // At scale 2 a canvas of 30 by 20 units has 60 by 40 pixels, the size the PNG header must
    // state.
    auto canvas = makeCanvas(30, 20, 2);
    REQUIRE_CANVAS(canvas);
    canvas->beginFrame(nvgRGB(10, 20, 30));
    canvas->endFrame();
    const std::string path = pictureFolder() + "/offscreen-canvas-test.png";
    std::string error;
    ASSERT_TRUE(canvas->writePng(path, &error)) << error;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The signature takes 8 bytes, then the length and type of the IHDR chunk take 4 each, so
    // width starts at byte 16 and height ends at byte 23.
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    // PNG stores numbers with the high byte first. Each char goes through uint8_t, since a signed
    // char above 0x7F would otherwise spread its sign into the higher bytes.
    auto be32 = [&](size_t at) {
        return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24) |
               (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16) |
               (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8) |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3]));
    };
    EXPECT_EQ(be32(16), 60u); // IHDR width
    EXPECT_EQ(be32(20), 40u); // IHDR height
    std::remove(path.c_str());
}

TEST(OffscreenCanvas, ReportsFailuresInsteadOfCrashing) {
    std::string error;
    EXPECT_EQ(OffscreenCanvas::create(0, 10, 1, &error), nullptr);
    EXPECT_FALSE(error.empty());
    // 0.0f / 0.0f is NaN, which plain comparisons such as scale <= 0 let through. The null pointer
    // shows that a caller may leave out the error text.
    EXPECT_EQ(OffscreenCanvas::create(10, 10, 0.0f / 0.0f, nullptr), nullptr);

    auto canvas = makeCanvas(4, 4, 1);
    REQUIRE_CANVAS(canvas);
    canvas->beginFrame();
    canvas->endFrame();
    error.clear();
    EXPECT_FALSE(canvas->writePng("no-such-folder/x/picture.png", &error));
    EXPECT_FALSE(error.empty());
    // Valid columns are 0 to 3, so these two reads lie one step outside on either side and must
    // give alpha 0.
    EXPECT_EQ(canvas->pixel(-1, 0).a, 0);
    EXPECT_EQ(canvas->pixel(4, 0).a, 0);
}

TEST(OffscreenCanvas, SeveralCanvasesLiveSideBySide) {
    auto a = makeCanvas(8, 8, 1);
    REQUIRE_CANVAS(a);
    auto b = makeCanvas(8, 8, 1);
    // The first canvas has shown that a context can be made here, so a null second one is a
    // failure and no reason to skip.
    ASSERT_NE(b, nullptr);
    a->beginFrame(nvgRGB(255, 0, 0));
    a->endFrame();
    b->beginFrame(nvgRGB(0, 255, 0));
    b->endFrame();
    b.reset();
    // The other canvas has drawn and been destroyed by now; this one must still be able to draw
    // and read back a new colour.
    a->beginFrame(nvgRGB(0, 0, 255));
    a->endFrame();
    expectPixel(*a, 4, 4, 0, 0, 255, 255);
}

} // namespace
} // namespace quarnel::platform
