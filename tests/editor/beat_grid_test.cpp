#include "editor/beat_grid.h"
#include "editor/panel_harness.h"
#include "editor/shaper_panel.h"
#include "panels/context.h"
#include "panels/palette.h"
#include "platform/offscreen/test_fonts.h"
#include "support/noted_texts.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quarnel::editor {
namespace {

using platform::RecordedCall;

// Grid colours: the accent three quarters of the way to white, at the alpha of each line level.
NVGcolor gridColour(float alpha) {
    auto channel = [](int v) { return 1.0f - 0.25f * (1.0f - v / 255.0f); };
    return nvgRGBAf(channel(192), channel(168), channel(232), alpha);
}

// drawBeatGrid with a bare context over two fake beat slots, drawn into a rectangle of the test's choosing.
class BeatGrid : public ::testing::Test {
protected:
    BeatGrid() {
        // Creating a panel makes the shaper's palette current; this fixture builds its panel state directly.
        app::panels::quarneltheme::currentPalette() = &app::panels::shapertheme::palette;
        for (float& option : callbacks.viewOptions)
            option = -1.0f;
        callbacks.beatSlots = slots;
        context.callbacks = &callbacks;
        context.scale = 1.0f;
        context.pixelScale = 1.0f;
        platform::registerTestFonts(canvas.vg());
        undula::testing::noteTextsOn(canvas);
    }
    ~BeatGrid() override { undula::testing::stopNotingTexts(); }

    // Publishes a playing host transport at `bar`, stamped now (or `age` seconds ago).
    void publishHost(double bar, double age = 0.0, int32_t playing = 1) {
        const double now = kst_beat_host_seconds() - age;
        KSTBeatTransport t{1, playing, 4, 4, 120.0, bar, playing ? 0.5 : 0.0, now, now};
        kst_beat_write(&slots[0], &t);
    }

    void draw(double spanBeats, float width, float phase = 0.0f, int32_t trigger = 0) {
        canvas.clear();
        canvas.beginFrame(1000.0f, 400.0f);
        context.vg = canvas.vg();
        drawBeatGrid(context, shaper, Rect{10.0f, 20.0f, width, 200.0f}, trigger, spanBeats, phase);
        canvas.endFrame();
    }

    // Number of lines drawn at one level (one rectangle per line, all in one path).
    size_t lines(float alpha) const {
        for (const RecordedCall* fill : canvas.fills())
            if (platform::sameColour(fill->colour(), gridColour(alpha), 1.0f / 255.0f))
                return fill->paths.size();
        return 0;
    }

    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const RecordedCall* text : canvas.texts())
            out.push_back(text->text);
        return out;
    }

    platform::RecordingCanvas canvas;
    KSTBeatSlot slots[2]{};
    QNPanelCallbacks callbacks{};
    app::panels::PanelContext context;
    ShaperPanel shaper;
};

TEST_F(BeatGrid, DetailFollowsTheGridModeAndTheRoomPerBeat) {
    struct Case {
        float mode; // view option "viewBeatGrid"
        double spanBeats;
        float width;
        size_t bars, beats, subdivisions;
    };
    const Case cases[] = {
        {2.0f, 4.0, 400.0f, 2, 3, 0},  // "Beats": bar lines at both ends, the three beats between
        {0.0f, 4.0, 400.0f, 2, 3, 12}, // "Auto" at 100 units a beat adds sixteenths
        {0.0f, 4.0, 100.0f, 2, 3, 4},  // 25 a beat: eighths only
        {1.0f, 4.0, 400.0f, 2, 0, 0},  // "Bars"
        {0.0f, 16.0, 40.0f, 5, 0, 0},  // 4 bars in 40 units: no beats
        {0.0f, 16.0, 10.0f, 3, 0, 0},  // 2.5 units a bar: every second bar line
    };
    for (const Case& c : cases) {
        callbacks.viewOptions[11] = c.mode;
        shaper.gridAnchor = std::nan("");
        publishHost(8.0); // on a bar line, so the grid starts there
        draw(c.spanBeats, c.width);
        EXPECT_EQ(lines(0.4f), c.bars) << c.mode << " " << c.spanBeats << " " << c.width;
        EXPECT_EQ(lines(0.16f), c.beats) << c.mode << " " << c.spanBeats << " " << c.width;
        EXPECT_EQ(lines(0.07f), c.subdivisions) << c.mode << " " << c.spanBeats << " " << c.width;
    }
}

TEST_F(BeatGrid, BarNumbersThinOutAndStayInsideTheArea) {
    publishHost(8.0);
    draw(16.0, 400.0f); // 100 units a bar: every bar numbered from the anchor's bar
    EXPECT_EQ(labels(), (std::vector<std::string>{"9", "10", "11", "12"}));
    shaper.gridAnchor = std::nan("");
    draw(16.0, 40.0f); // 10 units a bar: every fourth bar, the one at the right edge left out
    EXPECT_EQ(labels(), (std::vector<std::string>{"9"}));
}

TEST_F(BeatGrid, NothingIsDrawnWithoutAFreshPlayingTransportOrWhenSwitchedOff) {
    struct Case {
        const char* what;
        double age;
        int32_t playing;
        float mode;
        int32_t trigger;
    };
    const Case cases[] = {
        {"stale transport", 0.6, 1, 0.0f, 0},
        {"stopped transport", 0.0, 0, 0.0f, 0},
        {"grid Off", 0.0, 1, 3.0f, 0},
        {"trigger Free", 0.0, 1, 0.0f, 2},
    };
    for (const Case& c : cases) {
        callbacks.viewOptions[11] = -1.0f;
        publishHost(8.0);
        draw(4.0, 400.0f);
        ASSERT_TRUE(std::isfinite(shaper.gridAnchor)) << c.what;
        callbacks.viewOptions[11] = c.mode;
        publishHost(8.0, c.age, c.playing);
        draw(4.0, 400.0f, 0.0f, c.trigger);
        EXPECT_TRUE(canvas.fills().empty()) << c.what;
        EXPECT_TRUE(std::isnan(shaper.gridAnchor)) << c.what; // re-anchors when the grid returns
    }
}

TEST_F(BeatGrid, TheMidiClockServesWhenTheHostStandsStill) {
    publishHost(3.0, 0.0, 0);
    const double now = kst_beat_host_seconds();
    KSTBeatTransport clock{2, 1, 4, 4, 120.0, 5.0, 0.5, now, now};
    kst_beat_write(&slots[1], &clock);
    draw(4.0, 400.0f);
    EXPECT_NEAR(shaper.gridAnchor, 5.0, 0.01);
    callbacks.viewOptions[12] = 1.0f; // "Host" only: the stopped host gives no position
    draw(4.0, 400.0f);
    EXPECT_TRUE(std::isnan(shaper.gridAnchor));
}

TEST(GridAnchor, MovesOnOnlyAtANewCycleOrSpan) {
    double anchor = std::nan("");
    double span = 0.0;
    float last = 0.0f;
    anchorGrid(anchor, span, last, 10.6, 0.6f, 1.0, 4); // 10.6 - 0.6: exactly bar 10
    EXPECT_DOUBLE_EQ(anchor, 10.0);
    anchorGrid(anchor, span, last, 11.2, 0.2f, 1.0, 4); // a fall of 0.4 is no new cycle
    EXPECT_DOUBLE_EQ(anchor, 10.0);
    anchorGrid(anchor, span, last, 11.9, 0.9f, 1.0, 4);
    anchorGrid(anchor, span, last, 12.1 + 0.004, 0.1f, 1.0, 4); // wrapped: re-anchored, snapped to 1/64 bar
    EXPECT_DOUBLE_EQ(anchor, 12.0);
    anchorGrid(anchor, span, last, 12.22, 0.2f, 2.0, 4); // new span; 11.82 is too far from a 64th to snap
    EXPECT_NEAR(anchor, 11.82, 1e-6);
    EXPECT_EQ(span, 2.0);
    EXPECT_EQ(last, 0.2f);
}

TEST(GridTransport, PrefersAPlayingFreshReading) {
    const double now = 100.0;
    const KSTBeatTransport none{};
    const KSTBeatTransport hostStopped{1, 0, 4, 4, 120, 1, 0, now, now};
    const KSTBeatTransport hostPlaying{1, 1, 4, 4, 120, 1, 0.5, now, now};
    const KSTBeatTransport clockPlaying{2, 1, 4, 4, 120, 1, 0.5, now, now};
    const KSTBeatTransport clockStale{2, 1, 4, 4, 120, 1, 0.5, now - 0.5, now - 0.5};
    EXPECT_EQ(chooseTransport(hostPlaying, clockPlaying, now), 1);
    EXPECT_EQ(chooseTransport(hostStopped, clockPlaying, now), 2);
    EXPECT_EQ(chooseTransport(hostStopped, clockStale, now), 1);
    EXPECT_EQ(chooseTransport(none, clockStale, now), 0);

    double position = 0.0;
    const KSTBeatTransport late{1, 1, 4, 4, 120, 2.0, 0.5, now - 0.4, now - 0.4};
    ASSERT_TRUE(transportPosition(late, now, position));
    EXPECT_NEAR(position, 2.0 + 0.25 * 0.5, 1e-12); // extrapolated at most a quarter second
    EXPECT_FALSE(transportPosition(hostStopped, now, position));
}

} // namespace
} // namespace quarnel::editor
