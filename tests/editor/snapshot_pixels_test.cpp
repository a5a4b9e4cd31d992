// Real pictures of the editor after the effect has run on the demo audio, checked at the few pixels where
// a fault would show: the curve line, the playhead and the meters. Skipped where no EGL context exists.

#include "snapshot/snapshot.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace quarnel::tools {
namespace {

struct Picture {
    std::unique_ptr<platform::OffscreenCanvas> canvas;
    SnapshotLayout layout;
};

Picture render(SnapshotOptions options) {
    Picture picture;
    std::string error;
    options.scale = 1.0f;
    picture.canvas = renderSnapshot(options, error, &picture.layout);
    if (!picture.canvas && error.find("offscreen") == std::string::npos) ADD_FAILURE() << error;
    return picture;
}

float brightness(NVGcolor c) {
    return (c.r + c.g + c.b) / 3.0f;
}

// One picture serves every check: rendering it runs seconds of audio.
class SnapshotPixels : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SnapshotOptions options; // "Sidechain 1/4": the "Duck" curve over one beat
        options.seconds = 4.2;
        picture = new Picture(render(options));
    }
    static void TearDownTestSuite() {
        delete picture;
        picture = nullptr;
    }
    void SetUp() override {
        if (!picture->canvas) GTEST_SKIP() << "no offscreen drawing context";
    }

    static NVGcolor at(float x, float y) { return picture->canvas->pixelAt(x, y); }
    static float curveX(float t) { return picture->layout.curveX + t * picture->layout.curveW; }
    static float curveY(float v) { return picture->layout.curveY + (1.0f - v) * picture->layout.curveH; }

    static Picture* picture;
};

Picture* SnapshotPixels::picture = nullptr;

TEST_F(SnapshotPixels, TheCurveLineLiesWhereTheCurveIs) {
    // "Duck" stays at 1 from 0.5 to 0.96 of the cycle and is 0 at the start.
    for (float t : {0.6f, 0.8f}) {
        const NVGcolor line = at(curveX(t), curveY(1.0f));
        EXPECT_GT(line.b, 0.75f) << t;
        EXPECT_GT(line.b, line.g) << t; // the lavender accent, not grey
        const NVGcolor below = at(curveX(t), curveY(0.9f));
        EXPECT_LT(brightness(below) + 0.2f, brightness(line)) << t;
    }
}

TEST_F(SnapshotPixels, ThePlayheadStandsAtTheReportedPhase) {
    const float phase = picture->layout.phase;
    ASSERT_GT(phase, 0.05f);
    ASSERT_LT(phase, 0.9f);
    const float x = curveX(phase);
    const float y = curveY(0.8f);
    // The line is one content unit wide, so it may share its light between two pixels.
    const float line = std::max(brightness(at(x - 0.5f, y)), brightness(at(x + 0.5f, y)));
    // The write head's gap keeps the columns just after the playhead free of waveform.
    const float gap = brightness(at(x + 6.0f, y));
    EXPECT_GT(line, gap + 0.15f) << "phase " << phase;
    const float before = brightness(at(x - 20.0f, curveY(0.02f)));
    EXPECT_GT(line, before + 0.15f);
}

TEST_F(SnapshotPixels, MetersAreLitAfterAudio) {
    const SnapshotLayout& l = picture->layout;
    // The first input bar, just above the bottom of its scale (-60 dB): lit orange, not the dark trough.
    const float barX = l.meterX + 2.0f;
    const float barY = l.meterY + l.meterH - 8.0f;
    const NVGcolor lit = at(barX, barY);
    EXPECT_GT(lit.r, 0.8f);
    EXPECT_GT(lit.r, lit.g + 0.2f);
    EXPECT_LT(lit.b, 0.35f);
    const float outputBarX = l.meterX + l.meterW - 3.0f;
    EXPECT_GT(at(outputBarX, barY).r, 0.8f);
}

TEST_F(SnapshotPixels, TheMetersRunOnTheAudiosClock) {
    // The last frame is drawn when the run's audio ends; a wall clock would read the machine's uptime.
    EXPECT_NEAR(picture->layout.meterTime, 4.2, 512.0 / 48000.0);
    EXPECT_GT(picture->layout.outputLevelDb, -60.0f) << "lit";
}

} // namespace
} // namespace quarnel::tools
