/*
 * Draws shapes, strokes and text through ordinary NanoVG calls and checks the list of calls that
 * the recording canvas keeps for them. The fixture opens a 400 by 300 frame before each test; the
 * test draws, ends the frame, and then reads the recorded calls. Some checks read stored values
 * such as bounds, paint and transform, while others ask the canvas or a call whether a point is
 * covered, in the same coordinates.
 */
#include "platform/nanovg/record/recording_canvas.h"
#include "platform/offscreen/test_fonts.h"

#include <gtest/gtest.h>

namespace quarnel::platform {
namespace {

class RecordingCanvasTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test draws through a null
    // context.
    void SetUp() override {
        ASSERT_NE(canvas.vg(), nullptr);
        canvas.beginFrame(400, 300);
    }
    // GoogleTest builds a new fixture for each test, so recorded calls, frame numbers and
    // registered fonts never carry over from one test to the next.
    RecordingCanvas canvas;
    NVGcontext* vg() { return canvas.vg(); }
};

TEST_F(RecordingCanvasTest, RecordsAFillWithItsColourAndOutline) {
    nvgBeginPath(vg());
    nvgRect(vg(), 10, 20, 100, 50);
    nvgFillColor(vg(), nvgRGBA(255, 0, 0, 128));
    nvgFill(vg());
    canvas.endFrame();

    ASSERT_EQ(canvas.fills().size(), 1u);
    const RecordedCall& fill = *canvas.fills()[0];
    EXPECT_TRUE(sameColour(fill.colour(), nvgRGBA(255, 0, 0, 128)));
    EXPECT_FALSE(fill.isGradient());
    // The far edges are position plus size: 10 + 100 = 110 and 20 + 50 = 70.
    EXPECT_FLOAT_EQ(fill.bounds.minX, 10);
    EXPECT_FLOAT_EQ(fill.bounds.minY, 20);
    EXPECT_FLOAT_EQ(fill.bounds.maxX, 110);
    EXPECT_FLOAT_EQ(fill.bounds.maxY, 70);
    EXPECT_TRUE(fill.covers(50, 40));
    EXPECT_FALSE(fill.covers(5, 40));
    // Compares addresses: the lookup must return the recorded call itself, the same one that
    // fills() points to.
    EXPECT_EQ(canvas.fillAt(50, 40, nvgRGBA(255, 0, 0, 128)), &fill);
    EXPECT_EQ(canvas.fillAt(50, 40, nvgRGBA(0, 255, 0, 128)), nullptr);
}

TEST_F(RecordingCanvasTest, GeometryIsInRendererSpaceAfterTheTransform) {
    // NanoVG applies the latest transform to a point first, so the corner (10, 10) is scaled to
    // (20, 20) and then moved to (120, 70).
    nvgTranslate(vg(), 100, 50);
    nvgScale(vg(), 2, 2);
    nvgBeginPath(vg());
    nvgRect(vg(), 0, 0, 10, 10);
    nvgFillColor(vg(), nvgRGB(1, 2, 3));
    nvgFill(vg());
    canvas.endFrame();

    const RecordedCall& fill = canvas.calls().at(0);
    EXPECT_FLOAT_EQ(fill.bounds.minX, 100);
    EXPECT_FLOAT_EQ(fill.bounds.maxX, 120);
    EXPECT_FLOAT_EQ(fill.bounds.minY, 50);
    EXPECT_FLOAT_EQ(fill.bounds.maxY, 70);
    // The six numbers are in NanoVG's order: 0 and 3 hold the scale, 4 and 5 the translation.
    EXPECT_FLOAT_EQ(fill.transform[0], 2);
    EXPECT_FLOAT_EQ(fill.transform[3], 2);
    EXPECT_FLOAT_EQ(fill.transform[4], 100);
    EXPECT_FLOAT_EQ(fill.transform[5], 50);
}

TEST_F(RecordingCanvasTest, HolesCutWithReverseWindingAreNotCovered) {
    nvgBeginPath(vg());
    nvgRect(vg(), 0, 0, 100, 100);
    nvgRect(vg(), 25, 25, 50, 50);
    // Winding applies to the latest sub-path, so this must follow the inner rectangle. That one
    // becomes a hole from 25 to 75 on both axes.
    nvgPathWinding(vg(), NVG_HOLE);
    nvgFillColor(vg(), nvgRGB(255, 255, 255));
    nvgFill(vg());
    canvas.endFrame();

    EXPECT_NE(canvas.topFillAt(10, 10), nullptr);
    EXPECT_EQ(canvas.topFillAt(50, 50), nullptr);
}

TEST_F(RecordingCanvasTest, RecordsStrokesGradientsAndScissors) {
    nvgScissor(vg(), 0, 0, 50, 300);
    nvgBeginPath(vg());
    nvgMoveTo(vg(), 10, 100);
    nvgLineTo(vg(), 200, 100);
    nvgStrokeWidth(vg(), 4);
    nvgStrokePaint(vg(), nvgLinearGradient(vg(), 10, 0, 30, 0, nvgRGB(255, 0, 0), nvgRGB(0, 0, 255)));
    nvgStroke(vg());
    canvas.endFrame();

    ASSERT_EQ(canvas.strokes().size(), 1u);
    const RecordedCall& stroke = *canvas.strokes()[0];
    EXPECT_FLOAT_EQ(stroke.strokeWidth, 4);
    EXPECT_TRUE(stroke.isGradient());
    EXPECT_TRUE(sameColour(stroke.paint.innerColor, nvgRGB(255, 0, 0)));
    EXPECT_TRUE(sameColour(stroke.paint.outerColor, nvgRGB(0, 0, 255)));
    // A width of 4 reaches 2 to each side of y = 100, so 101 is covered and 103 is not.
    EXPECT_TRUE(stroke.covers(100, 101));
    EXPECT_FALSE(stroke.covers(100, 103));
    EXPECT_NEAR(stroke.bounds.minY, 98, 1e-3);
    EXPECT_NEAR(stroke.bounds.maxY, 102, 1e-3);
    // The scissor spans x from 0 to 50. The line itself runs on to 200, so the clip is recorded
    // beside the geometry and does not cut it.
    EXPECT_TRUE(stroke.scissorAllows(40, 100));
    EXPECT_FALSE(stroke.scissorAllows(60, 100));
}

TEST_F(RecordingCanvasTest, RecordsNamedTextRunsWhereTheyAreDrawn) {
    ASSERT_TRUE(registerTestFonts(vg()));
    EXPECT_TRUE(registerTestFonts(vg())) << "registering twice keeps the fonts";
    nvgFontFace(vg(), "sans");
    nvgFontSize(vg(), 20);
    nvgTextAlign(vg(), NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    nvgFillColor(vg(), nvgRGB(0, 255, 0));
    // The name must be noted before the run it belongs to, and that run uses it up.
    canvas.noteText("Hello");
    nvgText(vg(), 50, 60, "Hello", nullptr);
    nvgText(vg(), 50, 160, "anonymous", nullptr);
    canvas.endFrame();

    ASSERT_EQ(canvas.texts().size(), 2u);
    const RecordedCall* hello = canvas.findText("Hello");
    ASSERT_NE(hello, nullptr);
    EXPECT_TRUE(sameColour(hello->colour(), nvgRGB(0, 255, 0)));
    EXPECT_GE(hello->bounds.minX, 50);
    EXPECT_LT(hello->bounds.minX, 53);
    EXPECT_GE(hello->bounds.minY, 60);
    EXPECT_LT(hello->bounds.maxY, 82);
    EXPECT_GT(hello->bounds.width(), 40);
    EXPECT_TRUE(canvas.texts()[1]->text.empty()) << "a name applies to one run only";
}

// No fonts are registered in this test, so NanoVG finds no face called "sans" and nvgText returns
// before it draws.
TEST_F(RecordingCanvasTest, TextInAFaceThatIsNotLoadedDrawsNothing) {
    nvgFontFace(vg(), "sans");
    nvgFontSize(vg(), 20);
    nvgText(vg(), 50, 60, "Hello", nullptr);
    canvas.endFrame();
    EXPECT_TRUE(canvas.texts().empty());
}

TEST_F(RecordingCanvasTest, CallsRememberTheirFrameAndClearForgetsThem) {
    nvgBeginPath(vg());
    nvgRect(vg(), 0, 0, 1, 1);
    nvgFill(vg());
    canvas.endFrame();
    canvas.beginFrame(400, 300);
    nvgBeginPath(vg());
    nvgRect(vg(), 0, 0, 1, 1);
    nvgFill(vg());
    canvas.endFrame();
    ASSERT_EQ(canvas.calls().size(), 2u);
    // Frames count from 0, and a new frame keeps the calls of earlier ones until clear().
    EXPECT_EQ(canvas.calls()[0].frame, 0);
    EXPECT_EQ(canvas.calls()[1].frame, 1);
    canvas.clear();
    EXPECT_TRUE(canvas.calls().empty());
}

} // namespace
} // namespace quarnel::platform
