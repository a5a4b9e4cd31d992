/*
 * Checks how PanelView paces its frames, draws an effect's panel, turns the panel's value reports
 * into host edits and sorts pointer input between panel and menus. ViewFixture ties the view to a
 * fake run loop, clock, window, host and effect, so a test sets time itself by firing ticks or
 * moving the clock, then reads what the fakes recorded. Clock, frame and pointer tests attach a
 * window first, since the timer needs a visible one; the bridge tests call the view directly.
 * Pointer and window positions are in points, while the panel works in view units, which are
 * points divided by 0.77.
 */
#include "desktop/shaper_effect.h"
#include "desktop/shaper_panel_link.h"
#include "editor/entry_points.h"
#include "hostview/view_fixture.h"
#include "panels/theme.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using quarnel::hostview::PanelView;
using undula::testing::Edit;
using undula::testing::ViewFixture;

// ---- pacing ----

TEST(PanelViewClock, RunsOnlyWhileVisibleAndStartsWithSixtyWarmupFrames) {
    ViewFixture f;
    EXPECT_FALSE(f.view->running()) << "no window yet";
    f.attach();
    ASSERT_TRUE(f.view->running());
    // 1000 / 120 is 8.33 ms, and the timer takes whole milliseconds, so the interval is rounded up
    // to 9: the view may run slightly under the chosen rate but not over it.
    EXPECT_EQ(f.loop.interval(), 9u) << "120 frames per second";
    // Exactly 60 ticks are fired so that the next ten fall just past the warm-up; with 61 here a
    // warm-up one frame too long would go unnoticed in the next check.
    f.loop.fire(60);
    EXPECT_EQ(f.view->framesDrawn(), 60u) << "every warm-up tick draws, though nothing changed";
    f.loop.fire(10);
    EXPECT_EQ(f.view->framesDrawn(), 60u) << "idle ticks draw nothing";
}

TEST(PanelViewClock, SixtiethIdleTickSlowsTheClockAndOneFrameRestoresIt) {
    ViewFixture f;
    f.attach();
    f.finishWarmup();
    // Taken after the warm-up, because warm-up ticks draw and would neither count as idle nor
    // leave this total unchanged.
    const auto drawn = f.view->framesDrawn();
    f.loop.fire(59);
    EXPECT_FALSE(f.view->idleSlowed());
    EXPECT_EQ(f.loop.interval(), 9u) << "59 idle ticks keep the rate";
    f.loop.fire();
    EXPECT_TRUE(f.view->idleSlowed()) << "the 60th idle tick slows down";
    // Written as a bound on the rate rather than an exact interval: at most 30 frames per second
    // means 34 ms or more in whole milliseconds.
    EXPECT_LE(1000.0 / f.loop.interval(), 30.0 + 1e-9);
    EXPECT_EQ(f.view->framesDrawn(), drawn);

    f.effect.setValue(0, 5.0f); // the host changed a value: the next tick draws
    f.loop.fire();
    EXPECT_EQ(f.view->framesDrawn(), drawn + 1);
    EXPECT_FALSE(f.view->idleSlowed());
    EXPECT_EQ(f.loop.interval(), 9u);
}

TEST(PanelViewClock, SlowModeRepeatsEverySixtyIdleTicks) {
    ViewFixture f;
    f.attach();
    f.finishWarmup();
    f.loop.fire(60);
    ASSERT_TRUE(f.view->idleSlowed());
    // Reaching 60 resets the idle count to 0 but leaves the slow mode on, so the count starts over
    // while the clock stays slow.
    EXPECT_EQ(f.view->idleTicks(), 0);
    f.loop.fire(30);
    EXPECT_EQ(f.view->idleTicks(), 30);
    EXPECT_TRUE(f.view->idleSlowed());
}

TEST(PanelViewClock, HiddenStopsTheClockAndUncoveringWarmsUpAgain) {
    ViewFixture f;
    f.attach();
    f.finishWarmup();
    f.loop.fire(5);
    f.window.visible = false;
    f.window.events->windowStateChanged();
    EXPECT_FALSE(f.view->running());
    EXPECT_EQ(f.loop.timerCount(), 0u) << "no timer while hidden";
    const auto drawn = f.view->framesDrawn();
    // A frame request made while hidden must neither draw nor bring the timer back; the ticks
    // after it would expose either.
    f.view->setNeedsFrame();
    f.loop.fire(10);
    EXPECT_EQ(f.view->framesDrawn(), drawn) << "no frames while hidden";

    f.window.visible = true;
    f.window.events->windowStateChanged();
    ASSERT_TRUE(f.view->running());
    f.loop.fire(60);
    EXPECT_EQ(f.view->framesDrawn(), drawn + 60) << "60 warm-up frames after uncovering";
    f.loop.fire();
    EXPECT_EQ(f.view->framesDrawn(), drawn + 60);
}

TEST(PanelViewClock, ViewOption904SelectsSixtyFramesPerSecond) {
    ViewFixture f;
    f.attach();
    f.effect.setValue(904, 1.0f);
    f.loop.fire();
    EXPECT_EQ(f.view->frameRate(), 60.0f);
    // 1000 / 60 is 16.67 ms, rounded up to 17 just as 120 frames per second gives 9. The one tick
    // before this is enough for the view to read the option and set the timer again.
    EXPECT_EQ(f.loop.interval(), 17u);
    f.effect.setValue(904, 0.0f);
    f.loop.fire(2);
    EXPECT_EQ(f.view->frameRate(), 120.0f);
}

TEST(PanelViewClock, TicksThatComeTooSoonAreDroppedBelowOneHundredFramesPerSecond) {
    ViewFixture f;
    f.attach();
    f.effect.setValue(904, 1.0f);
    f.loop.fire(2); // now at 60 frames per second
    const auto drawn = f.view->framesDrawn();
    // Firing moves the fake clock on by the 17 ms interval before the tick, so taking 10 ms away
    // first leaves 7 ms between ticks.
    f.clock.now -= 0.010; // the host fires the next tick 7 ms after the last one
    f.loop.fire();
    EXPECT_EQ(f.view->framesDrawn(), drawn) << "a tick 7 ms after the last is skipped at 60 fps";
    // The dropped tick does not count as the last one: this tick comes a full interval later, 24
    // ms after the last frame, and draws.
    f.loop.fire();
    EXPECT_EQ(f.view->framesDrawn(), drawn + 1);
}

TEST(PanelViewClock, SlowFramesLeaveTheHostHalfOfItsMainThread) {
    ViewFixture f;
    // Moving the clock inside the draw callback makes the view measure a slow frame without any
    // real waiting. It is set before attaching so that the first frame is slow too.
    f.effect.duringDraw = [&] { f.clock.now += 0.020; }; // each frame takes 20 ms
    f.attach();
    const double start = f.clock.now;
    for (int i = 0; i < 100; ++i)
        f.loop.fire(); // a tick every 9 ms, all of them in the warm-up
    const double elapsed = f.clock.now - start;
    const double drawing = 0.020 * static_cast<double>(f.view->framesDrawn());
    // After a 20 ms frame the view must rest at least 20 ms, and with ticks 9 ms apart the first
    // one late enough is the third, at 27 ms. One round is then 47 ms, and 20 / 47 is about 0.43,
    // between the two bounds.
    EXPECT_LE(drawing / elapsed, 0.5 + 1e-9);
    EXPECT_GE(drawing / elapsed, 0.4) << "but it keeps drawing";

    f.effect.duringDraw = nullptr; // quick frames again: after the last rest every warm-up tick draws
    // Two of these ticks may still fall in the rest owed for the last slow frame, so the count is
    // taken only after the third.
    f.loop.fire(3);
    const auto drawn = f.view->framesDrawn();
    f.loop.fire(4);
    EXPECT_EQ(f.view->framesDrawn(), drawn + 4);
}

TEST(PanelViewClock, ScaleChangeGivesNewDrawableSizeAndWarmup) {
    ViewFixture f;
    f.attach();
    EXPECT_EQ(f.window.drawableWidth, 554);
    EXPECT_EQ(f.window.drawableHeight, 323);
    f.finishWarmup();
    int heard = 0;
    f.view->setScaleListener([&] { ++heard; });

    f.window.systemScale = 1.5;
    f.window.events->backingChanged();
    EXPECT_EQ(f.window.drawableWidth, 831);  // 554 x 1.5
    EXPECT_EQ(f.window.drawableHeight, 485); // 484.5 rounds away from zero
    EXPECT_EQ(f.view->warmup(), 60);
    // The listener hears the desktop's change once. The later checks show that it stays silent
    // both when the host sets the scale itself and when a desktop change is overruled by it.
    EXPECT_EQ(heard, 1);

    f.view->setContentScale(2.0); // the host's scale wins over the desktop's
    EXPECT_EQ(f.window.drawableWidth, 1108);
    EXPECT_EQ(f.window.drawableHeight, 646);
    EXPECT_DOUBLE_EQ(f.view->pixelRatio(), 2.0);
    f.window.systemScale = 1.0;
    f.window.events->backingChanged();
    EXPECT_EQ(f.window.drawableWidth, 1108) << "the desktop's scale does not override the host's";
    EXPECT_EQ(heard, 1);
}

TEST(PanelViewClock, DeadHostStopsTheClockAndTheViewIgnoresInput) {
    ViewFixture f;
    f.attach();
    f.loop.fire(3);
    f.host->isAlive = false;
    // The tick itself finds out that the host is gone and stops the timer; nothing else has to
    // tell the view.
    f.loop.fire();
    EXPECT_FALSE(f.view->running());
    const auto drawn = f.view->framesDrawn();
    // Each way into the view is tried in turn: pointer, panel report, parameter write, direct draw
    // and window event. None may draw, edit or restart the clock once the host is dead.
    f.press(100, 100);
    f.release(100, 100);
    f.view->panelSetValue(0, 3.0f, 2);
    f.view->writeParam(0, 3.0f);
    f.view->renderFrame();
    f.window.events->windowStateChanged();
    f.loop.fire(5);
    EXPECT_EQ(f.view->framesDrawn(), drawn);
    EXPECT_TRUE(f.host->edits.empty());
    EXPECT_FALSE(f.view->running());
}

TEST(PanelViewClock, WithoutRunLoopDrawsOnAttachAndResizeOnly) {
    // With false the fixture offers no run loop, so no tick will ever pick up a change; the view
    // has to draw on the spot where the window would otherwise stay blank or stale.
    ViewFixture f(false);
    f.attach();
    EXPECT_FALSE(f.view->running());
    EXPECT_EQ(f.view->framesDrawn(), 1u);
    f.view->setSize(600, 400);
    EXPECT_EQ(f.view->framesDrawn(), 2u);
    EXPECT_EQ(f.window.drawableWidth, 600);
    // Pointer moves do not draw on their own, so without ticks the frame count stays the same.
    f.move(10, 10);
    EXPECT_EQ(f.view->framesDrawn(), 2u);
}

TEST(PanelViewClock, FailedContextDrawsNothingUntilTheNextWindow) {
    ViewFixture f;
    f.window.failContext = true;
    f.attach();
    f.loop.fire(5);
    EXPECT_EQ(f.view->framesDrawn(), 0u);
    f.window.failContext = false;
    f.loop.fire(5);
    EXPECT_EQ(f.view->framesDrawn(), 0u) << "not retried in the same window";
    // Attaching again gives the view a new window, and with it a new attempt at making the
    // context.
    f.attach();
    f.loop.fire();
    EXPECT_EQ(f.view->framesDrawn(), 1u);
}

// ---- frames ----

TEST(PanelViewFrame, DrawsBackgroundAndHandsThePanelItsRecords) {
    ViewFixture f;
    f.attach();
    f.effect.setCurrentPreset({3, "Pump Soft"});
    f.loop.fire();
    ASSERT_EQ(f.view->framesDrawn(), 1u);
    EXPECT_EQ(f.window.begins, 1);
    EXPECT_EQ(f.window.ends, 1);
    EXPECT_EQ(f.window.contextsMade, 1);

    const auto& calls = f.window.canvas->calls();
    ASSERT_FALSE(calls.empty());
    // The background has to be the first call, since later calls paint over earlier ones.
    const auto& background = calls.front();
    EXPECT_TRUE(background.isGradient());
    EXPECT_NEAR(background.bounds.maxX, 554.0f, 0.01f);
    EXPECT_NEAR(background.bounds.maxY, 323.0f, 0.01f);
    float top[3], bottom[3];
    QNPanelBackgroundColors(top, bottom);
    EXPECT_TRUE(quarnel::platform::sameColour(background.paint.innerColor, nvgRGBf(top[0], top[1], top[2])));
    EXPECT_TRUE(
        quarnel::platform::sameColour(background.paint.outerColor, nvgRGBf(bottom[0], bottom[1], bottom[2])));

    // The panel is given its size in view units: 554 / 0.77 is about 719.5 and 323 / 0.77 about
    // 419.5.
    EXPECT_NEAR(f.effect.lastSize[0], 554.0f / 0.77f, 1e-3f);
    EXPECT_NEAR(f.effect.lastSize[1], 323.0f / 0.77f, 1e-3f);
    const QNPanelCallbacks& cb = f.effect.lastCallbacks;
    EXPECT_EQ(cb.user, f.view.get());
    EXPECT_NE(cb.value, nullptr);
    EXPECT_NE(cb.setValue, nullptr);
    EXPECT_EQ(cb.copyTap, nullptr) << "the effect uses no tap";
    EXPECT_STREQ(cb.presetName, "Pump Soft");
    EXPECT_FLOAT_EQ(cb.pixelScale, 0.77f);
    EXPECT_EQ(cb.beatSlots, f.effect.beatSlots.data());
    EXPECT_EQ(cb.sampleRate, 0.0);
    // The slot is the option's id less 900, so id 904 is slot 4. A missing option reads -1, which
    // keeps it apart from one that exists and is switched off at 0.
    EXPECT_EQ(cb.viewOptions[4], 0.0f) << "option 904 exists";
    EXPECT_EQ(cb.viewOptions[0], -1.0f) << "option 900 does not";
    EXPECT_EQ(cb.splitView, 0);
}

TEST(PanelViewFrame, EffectEditsReachTheHostAsCompleteGestures) {
    ViewFixture f;
    f.attach();
    f.effect.queued = {{0, 4.0f}, {1, 2.0f}};
    f.loop.fire();
    // Edits queued by the effect have no begin or end of their own, so the view wraps each one,
    // and the two gestures follow each other in queue order without overlapping.
    const std::vector<Edit> expected = {{'b', 0, 0}, {'p', 0, 4.0f}, {'e', 0, 0},
                                        {'b', 1, 0}, {'p', 1, 2.0f}, {'e', 1, 0}};
    EXPECT_EQ(f.host->edits, expected);
}

TEST(PanelViewFrame, AStateEditReachesTheHostOnceAfterTheFrame) {
    ViewFixture f;
    f.attach();
    f.loop.fire();
    EXPECT_EQ(f.host->stateEdits, 0);
    f.effect.stateEdited = true;
    f.loop.fire();
    // The second tick shows that the first one used up the flag; otherwise the host would be told
    // again on each tick.
    f.loop.fire();
    EXPECT_EQ(f.host->stateEdits, 1);
}

TEST(PanelViewFrame, AnchorsAreWidenedToTheMinimumAboutTheirCentre) {
    ViewFixture f;
    f.effect.anchors = {{"mode", 100, 50, 20, 10, {"A", "B", "C"}, 1, {}},
                        {"span", 200, 60, 80, 60, {"1/4", "1 bar"}, -1, {}}};
    f.attach();
    f.loop.fire();
    const auto& anchors = f.view->anchors();
    ASSERT_EQ(anchors.size(), 2u);
    EXPECT_EQ(anchors[0].name, "mode");
    // 33.88 is 44 view units times 0.77. The 20 by 10 anchor scales to 15.4 by 7.7 points, so both
    // sides are raised to the minimum; the second anchor, at 61.6 by 46.2 points, already exceeds
    // it.
    EXPECT_NEAR(anchors[0].rect.width, 33.88, 1e-9);
    EXPECT_NEAR(anchors[0].rect.height, 33.88, 1e-9);
    // The centre in view units is 100 + 20 / 2 = 110 across and 50 + 10 / 2 = 55 down. Widening
    // must not shift it, or the clickable area would slide off the drawn control.
    EXPECT_NEAR(anchors[0].rect.x + anchors[0].rect.width / 2, 110 * 0.77, 1e-4);
    EXPECT_NEAR(anchors[0].rect.y + anchors[0].rect.height / 2, 55 * 0.77, 1e-4);
    EXPECT_EQ(anchors[0].selected, 1);
    EXPECT_EQ(anchors[0].choices, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_NEAR(anchors[1].rect.x, 200 * 0.77, 1e-4) << "large enough: only scaled";
    EXPECT_NEAR(anchors[1].rect.width, 80 * 0.77, 1e-4);
    EXPECT_NEAR(anchors[1].rect.height, 60 * 0.77, 1e-4);
    EXPECT_EQ(anchors[1].selected, -1);
}

TEST(PanelViewFrame, PresetSelectorRectIsScaledAndEmptyWithoutOne) {
    ViewFixture f;
    f.attach();
    f.loop.fire();
    EXPECT_TRUE(f.view->presetRect().empty());
    f.press(10, 10);
    EXPECT_EQ(f.view->input().down, 1) << "with no selector the click reaches the panel";

    f.effect.presetRect = {300, 20, 100, 30};
    f.loop.fire();
    EXPECT_NEAR(f.view->presetRect().x, 231.0, 1e-4);
    EXPECT_NEAR(f.view->presetRect().width, 77.0, 1e-4);
}

TEST(PanelViewFrame, RealShaperPanelDrawsAndReportsItsMenus) {
    quarnel::desktop::installShaperPanel(quarnel::editor::shaperPanelEntryPoints());
    quarnel::desktop::ShaperEffect effect;
    // The clock, loop and window state are declared before the view because locals are destroyed
    // in reverse order: the view and the window it owns refer to them and must go first.
    undula::testing::FakeClock clock;
    undula::testing::FakeRunLoop loop(&clock);
    undula::testing::FakeWindowState window;
    auto host = std::make_shared<undula::testing::RecordingHost>(effect);
    PanelView view(host, loop, clock.services());
    ASSERT_NE(view.panel(), nullptr);
    view.setSize(554, 323);
    view.setWindow(std::make_unique<undula::testing::FakeWindow>(window, view));
    loop.fire(3);
    EXPECT_EQ(view.framesDrawn(), 3u);
    EXPECT_GT(window.canvas->calls().size(), 50u);
    EXPECT_FALSE(window.canvas->texts().empty()) << "fonts were loaded into the fresh context";
    EXPECT_FALSE(view.anchors().empty()) << "the dock's lists are menus";
    for (const auto& anchor : view.anchors()) {
        EXPECT_GE(anchor.rect.width, 33.88 - 1e-9);
        EXPECT_GE(anchor.rect.height, 33.88 - 1e-9);
    }
    view.detach();
    EXPECT_FALSE(window.alive);
}

TEST(PanelViewFrame, DetachGivesThePanelBackEvenAfterTheHostDied) {
    ViewFixture f;
    f.attach();
    f.host->isAlive = false;
    // The effect's panel has to be given back even though the host is dead, and the second call
    // further down must not give it back twice.
    f.view->detach();
    EXPECT_EQ(f.effect.panelsDestroyed, 1);
    EXPECT_FALSE(f.window.alive);
    f.view->detach();
    EXPECT_EQ(f.effect.panelsDestroyed, 1);
}

// ---- value bridge ----

struct GestureCase {
    const char* name;
    // Phase 0 begins a gesture, 1 moves within it and 2 ends it.
    std::vector<std::pair<float, int>> reports; // value, phase
    // Each edit is a kind, a parameter id and a value: 'b' for begin, 'p' for perform and 'e' for
    // end. Begin and end carry no value and are written with 0.
    std::vector<Edit> expected;
};

TEST(PanelViewBridge, GesturePhasesBecomeHostEdits) {
    // Whatever the panel reports, the host must see each perform between one begin and one end. A
    // move or end without an open gesture therefore becomes a whole gesture of its own, and a
    // second begin only adds a value. Values are clamped to the parameter's range, here 0 to 10,
    // so 25 arrives as 10 and -3 as 0.
    const std::vector<GestureCase> cases = {
        {"drag",
         {{1, 0}, {2, 1}, {3, 1}, {4, 2}},
         {{'b', 0, 0}, {'p', 0, 1}, {'p', 0, 2}, {'p', 0, 3}, {'p', 0, 4}, {'e', 0, 0}}},
        {"moves without a begin",
         {{2, 1}, {3, 1}},
         {{'b', 0, 0}, {'p', 0, 2}, {'e', 0, 0}, {'b', 0, 0}, {'p', 0, 3}, {'e', 0, 0}}},
        {"end alone", {{5, 2}}, {{'b', 0, 0}, {'p', 0, 5}, {'e', 0, 0}}},
        {"above the maximum", {{25, 0}, {-3, 2}}, {{'b', 0, 0}, {'p', 0, 10}, {'p', 0, 0}, {'e', 0, 0}}},
        {"two begins open one gesture",
         {{1, 0}, {2, 0}, {3, 2}},
         {{'b', 0, 0}, {'p', 0, 1}, {'p', 0, 2}, {'p', 0, 3}, {'e', 0, 0}}},
    };
    for (const GestureCase& c : cases) {
        ViewFixture f;
        for (const auto& [value, phase] : c.reports)
            f.view->panelSetValue(0, value, phase);
        EXPECT_EQ(f.host->edits, c.expected) << c.name;
        // A gesture left open here would make the next begin for that id look like a repeat and
        // the host would miss its begin.
        EXPECT_TRUE(f.view->gestures().empty()) << c.name;
    }
}

TEST(PanelViewBridge, UnknownIdsAreIgnoredAndValuesMirrored) {
    ViewFixture f;
    f.view->panelSetValue(77, 1.0f, 2);
    f.view->panelSetValue(5000, 1.0f, 2);
    EXPECT_TRUE(f.host->edits.empty());
    f.view->panelSetValue(0, 7.0f, 0);
    EXPECT_EQ(f.view->panelValue(0), 7.0f) << "mirrored at once";
    EXPECT_EQ(f.view->panelValue(5000), 0.0f);
    // Phase 0 was not followed by an end, so the gesture for id 0 is still open.
    EXPECT_EQ(f.view->gestures().count(0), 1u);
}

TEST(PanelViewBridge, ReadValuesNoticesHostChangesAndViewOptions) {
    ViewFixture f;
    // The view already holds the starting values, so the first read finds no change. Each later
    // change is reported by one call only, which is how an idle tick knows there is nothing to
    // draw.
    EXPECT_FALSE(f.view->readValues());
    f.effect.setValue(1, 2.0f);
    EXPECT_TRUE(f.view->readValues());
    EXPECT_FALSE(f.view->readValues());
    f.effect.setValue(904, 1.0f);
    EXPECT_TRUE(f.view->readValues());
    EXPECT_EQ(f.view->viewOption(4), 1.0f);
    EXPECT_EQ(f.view->viewOption(0), -1.0f);
}

TEST(PanelViewBridge, WriteParamIsOneCompleteEditAndUpdatesViewOptions) {
    ViewFixture f;
    f.view->writeParam(904, 1.0f);
    const std::vector<Edit> expected = {{'b', 904, 0}, {'p', 904, 1}, {'e', 904, 0}};
    EXPECT_EQ(f.host->edits, expected);
    // The option is updated by the write itself, with no tick or readValues call in between.
    EXPECT_EQ(f.view->viewOption(4), 1.0f);
}

// ---- pointer ----

struct ClickCase {
    const char* name;
    double dt;
    // In points, not view units: the cases put the limit between 11.9 and 13 points, and the time
    // limit between 0.3 and 0.4 seconds.
    double dx;
    bool isDouble;
};

TEST(PanelViewPointer, DoubleClicksNeedTimeAndDistanceWithinLimits) {
    const std::vector<ClickCase> cases = {
        {"0.3 s, 5 points", 0.3, 5, true},
        {"0.4 s", 0.4, 0, false},
        {"13 points", 0.1, 13, false},
        {"11.9 points", 0.1, 11.9, true},
    };
    for (const ClickCase& c : cases) {
        ViewFixture f;
        f.attach();
        f.press(100, 100);
        f.release(100, 100);
        f.clock.now += c.dt;
        f.press(100 + c.dx, 100);
        EXPECT_EQ(f.view->input().doubleClick, c.isDouble ? 1 : 0) << c.name;
    }
}

TEST(PanelViewPointer, ThirdQuickClickStartsANewPair) {
    ViewFixture f;
    f.attach();
    std::vector<int> doubles;
    for (int i = 0; i < 4; ++i) {
        f.press(50, 50);
        doubles.push_back(f.view->input().doubleClick);
        f.release(50, 50);
        f.clock.now += 0.1;
    }
    // A double click uses up both of its clicks. Were the second kept as the start of another
    // pair, quick clicking would give 0, 1, 1, 1.
    EXPECT_EQ(doubles, (std::vector<int>{0, 1, 0, 1}));
}

TEST(PanelViewPointer, PressAndReleaseReachThePanelOnceInViewUnits) {
    ViewFixture f;
    f.attach();
    f.loop.fire();
    // 77 / 0.77 is 100 and 154 / 0.77 is 200, the view units the panel should receive.
    f.press(77, 154);
    f.loop.fire();
    EXPECT_FLOAT_EQ(f.effect.lastInput.x, 100.0f);
    EXPECT_FLOAT_EQ(f.effect.lastInput.y, 200.0f);
    EXPECT_EQ(f.effect.lastInput.down, 1);
    EXPECT_EQ(f.effect.lastInput.pressed, 1);
    EXPECT_EQ(f.effect.lastInput.reserved, 0);
    // Pressed and released each last for one drawn frame, while down holds until the release.
    // These ticks are all in the warm-up, so each one does draw and passes the input on.
    f.loop.fire();
    EXPECT_EQ(f.effect.lastInput.pressed, 0) << "one-shot";
    EXPECT_EQ(f.effect.lastInput.down, 1);
    f.release(77, 154);
    f.loop.fire();
    EXPECT_EQ(f.effect.lastInput.released, 1);
    EXPECT_EQ(f.effect.lastInput.down, 0);
    f.loop.fire();
    EXPECT_EQ(f.effect.lastInput.released, 0);
}

struct LongPressCase {
    const char* name;
    bool enabled;
    // The movement limit is kept in view units: 7 / 0.77 is 9.1 and still passes, 8 / 0.77 is 10.4
    // and cancels the long press.
    double moveBy; // points, before the wait
    bool expected;
};

TEST(PanelViewPointer, LongPressReachesThePanelInExactlyOneFrame) {
    const std::vector<LongPressCase> cases = {
        {"held still", true, 0, true},
        {"moved 7 points (9 view units)", true, 7, true},
        {"moved 8 points (10.4 view units)", true, 8, false},
        {"switched off", false, 0, false},
    };
    for (const LongPressCase& c : cases) {
        ViewFixture f;
        f.effect.rules.longPress = c.enabled;
        f.attach();
        f.finishWarmup();
        f.press(100, 100);
        f.loop.fire();
        if (c.moveBy > 0) {
            f.move(100 + c.moveBy, 100);
            f.loop.fire();
        }
        // Only frames after the wait are counted. Summing over five ticks catches a long press
        // that repeats as well as one that does not come.
        f.effect.inputs.clear();
        f.clock.now += 0.6;
        f.loop.fire(5);
        int longPresses = 0;
        for (const QNPanelInput& in : f.effect.inputs)
            longPresses += in.longPress;
        EXPECT_EQ(longPresses, c.expected ? 1 : 0) << c.name;
    }
}

TEST(PanelViewPointer, DueLongPressKeepsTheClockDrawing) {
    ViewFixture f;
    f.effect.rules.longPress = true;
    f.attach();
    f.finishWarmup();
    f.press(100, 100);
    f.loop.fire(5);
    const double pressed = f.view->pressTime();
    ASSERT_GT(pressed, 0.0);
    // The tick adds its own interval, so it arrives just over half a second after the press.
    // Nothing else has changed and the warm-up is over, so only the due long press can make it
    // draw.
    f.clock.now = pressed + 0.5;
    const auto drawn = f.view->framesDrawn();
    f.loop.fire();
    EXPECT_EQ(f.view->framesDrawn(), drawn + 1);
    EXPECT_EQ(f.effect.lastInput.longPress, 1);
}

TEST(PanelViewPointer, MenusTakeClicksOnAnchorsThePresetSelectorAndTheRightButton) {
    ViewFixture f;
    f.effect.anchors = {{"mode", 100, 50, 20, 10, {"A", "B"}, 0, {}}};
    f.effect.presetRect = {90, 40, 40, 40};
    f.attach();
    // One frame has to run first, because the menu areas come from what the panel reports while
    // drawing.
    f.loop.fire();
    std::vector<std::string> opened;
    PanelView::MenuHooks hooks;
    hooks.anchorMenu = [&](const PanelView::Anchor& a) { opened.push_back("anchor " + a.name); };
    hooks.presetMenu = [&](const quarnel::hostview::ViewRect&) { opened.push_back("preset"); };
    hooks.contextMenu = [&](double, double) { opened.push_back("context"); };

    f.press(85, 42); // inside both the preset selector and the anchor
    EXPECT_EQ(f.view->input().down, 0) << "unhooked: nothing visible, nothing reaches the panel";
    f.view->setMenuHooks(hooks);
    // In points the selector covers about 69 to 100 across and 31 to 62 down, the widened anchor
    // about 68 to 102 and 25 to 59. This press lies in both and the selector wins; the next, at 28
    // down, lies above the selector and meets the anchor alone.
    f.press(85, 42);
    f.press(80, 28); // the anchor only (its widened rect)
    f.press(300, 200, 3);
    EXPECT_EQ(opened, (std::vector<std::string>{"preset", "anchor mode", "context"}));
    EXPECT_EQ(f.view->input().down, 0);
    f.release(300, 200, 3);
    // The right button's release is kept from the panel too, since the panel was not given the
    // press.
    EXPECT_EQ(f.view->input().released, 0);
}

TEST(PanelViewPointer, PinchAddsToOneFrameOnly) {
    ViewFixture f;
    f.attach();
    EXPECT_FALSE(f.view->magnify(0.5, false, 10, 10)) << "pinch switched off";
    f.effect.rules.pinch = true;
    EXPECT_TRUE(f.view->magnify(-1.5, false, 77, 77));
    f.loop.fire();
    // A change of -1.5 would give a factor of 1 - 1.5 = -0.5, which has no logarithm. The expected
    // zoom is that of a factor held at 0.01, about -76.8.
    EXPECT_NEAR(f.effect.lastInput.zoom, std::log(0.01) / 0.06, 1e-3);
    EXPECT_FLOAT_EQ(f.effect.lastInput.x, 100.0f);
    f.view->magnify(0.0, true, 77, 77);
    f.loop.fire();
    f.loop.fire();
    EXPECT_EQ(f.effect.lastInput.zoom, 0.0f);
}

} // namespace
