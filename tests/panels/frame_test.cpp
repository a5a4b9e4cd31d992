// The frame's scale, input filtering, long-press suppression, menu choice delivery, header, folds and the
// panel C interface, driven through whole frames.

#include "frame_test_support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace quarnel::app::panels {
namespace {

using testing::FrameDriver;
using testing::knob;
using testing::menu;

// name becomes the test's suffix through the generator below, so it must be unique and hold only
// letters, digits and underscores.
struct ScaleCase {
    const char* name;
    float w, h;
    float scale;
};

class FrameScale : public ::testing::TestWithParam<ScaleCase> {};

// The expected numbers fit the smaller of w/720 and h/420, held between 1.18 and 2.2. For 1600 by
// 840 that is min(2.22, 2.0) = 2.0; for 720 by 420 the ratio 1 is raised to 1.18.
TEST_P(FrameScale, ContentScaleIsClampedAndContentSizeFollows) {
    const ScaleCase& t = GetParam();
    FrameDriver d;
    d.width = t.w;
    d.height = t.h;
    float seenScale = 0;
    d.content = [&](PanelContext& c) { seenScale = c.scale; };
    d.step();
    EXPECT_FLOAT_EQ(seenScale, t.scale);
    // A NaN, infinite or non-positive side counts as zero, and each side is judged alone: the nan
    // case expects a width of 0 but still a height of 420 / 1.18.
    const float w = std::isfinite(t.w) && t.w > 0 ? t.w : 0;
    const float h = std::isfinite(t.h) && t.h > 0 ? t.h : 0;
    EXPECT_FLOAT_EQ(d.frame.contentSize[0], w / t.scale);
    EXPECT_FLOAT_EQ(d.frame.contentSize[1], h / t.scale);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameScale,
    ::testing::Values(ScaleCase{"design_size", 720, 420, 1.18f}, ScaleCase{"capped", 2000, 2000, 2.2f},
                      ScaleCase{"height_limits", 1600, 840, 2.0f},
                      ScaleCase{"width_limits", 1080, 2000, 1.5f}, ScaleCase{"tiny", 100, 50, 1.18f},
                      ScaleCase{"empty", 0, 0, 1.18f},
                      ScaleCase{"nan", std::numeric_limits<float>::quiet_NaN(), 420, 1.18f}),
    [](const auto& info) { return std::string(info.param.name); });

// Fixed numbers catch a mistake that the quotient above would share: 720 / 1.18 = 610.17 and 420 /
// 1.18 = 355.93. A plain TEST may reuse the name FrameScale because the parameterised suite is
// registered as Cases/FrameScale.
TEST(FrameScale, DesignSizeGivesAboutSixHundredTenByThreeFiftySix) {
    FrameDriver d;
    d.step();
    EXPECT_NEAR(d.frame.contentSize[0], 610.2f, 0.05f);
    EXPECT_NEAR(d.frame.contentSize[1], 355.9f, 0.05f);
}

// A dock with one knob; presses elsewhere reach the content.
class FrameInput : public ::testing::Test {
protected:
    FrameDriver d;
    void SetUp() override {
        d.content = [](PanelContext& c) { c.dockItem(knob(c, "depth", 0, 1.0f)); };
        // centreOf() reads the cells placed by earlier frames, so at least one frame must have run
        // before a test asks where the knob is.
        d.steps(2);
    }
};

TEST_F(FrameInput, APressOnTheDockIsHiddenFromTheContentInTheSameFrame) {
    const DockPoint k = d.centreOf("depth");
    // press() runs a whole frame with down, pressed and doubleClick set, so the zeros below show
    // the filter working in that very frame, not one frame late.
    d.press(k.x, k.y, true);
    EXPECT_EQ(d.seen.pressed, 0);
    EXPECT_EQ(d.seen.down, 0);
    EXPECT_EQ(d.seen.doubleClick, 0);
    EXPECT_FALSE(d.seenInside);
    // step() clears only the one-frame flags, so input.down is still 1 here although the pointer
    // has left the knob.
    d.moveTo(k.x + 200, k.y - 200); // the dock keeps the pointer until the release
    EXPECT_EQ(d.seen.down, 0);
    d.release(k.x + 200, k.y - 200);
    EXPECT_EQ(d.seen.released, 0);

    // The release above must have freed the pointer, or this press away from the knob would be
    // hidden too.
    d.press(100, 50, true);
    EXPECT_EQ(d.seen.pressed, 1);
    EXPECT_EQ(d.seen.down, 1);
    EXPECT_EQ(d.seen.doubleClick, 1);
    EXPECT_TRUE(d.seenInside);
    // The content gets the pointer in its own units, the view position divided by the scale: 100 /
    // 1.18 is about 84.7.
    EXPECT_FLOAT_EQ(d.seenPointerX, 100 / 1.18f);
    EXPECT_FLOAT_EQ(d.seenPointerY, 50 / 1.18f);
}

TEST_F(FrameInput, PointerOutsideTheViewIsNotInside) {
    // The view is half-open: x = 720 and y = 420 already lie outside, while 0 and 719.9 are
    // inside.
    for (DockPoint p : {DockPoint{-1, -1}, DockPoint{720, 10}, DockPoint{10, 420}}) {
        d.moveTo(p.x, p.y);
        EXPECT_FALSE(d.seenInside) << p.x << ", " << p.y;
    }
    d.moveTo(719.9f, 0);
    EXPECT_TRUE(d.seenInside);
}

TEST(FrameInputNone, WithoutAnInputRecordThePointerSitsAtTheOriginInside) {
    FrameDriver d;
    d.withInput = false;
    // These values would show up as a pointer near 42.4 and a held button if the driver's record
    // were read despite the null argument.
    d.input.x = d.input.y = 50; // not passed
    d.input.down = 1;
    d.step();
    EXPECT_TRUE(d.seenInside);
    EXPECT_FLOAT_EQ(d.seenPointerX, 0);
    EXPECT_FLOAT_EQ(d.seenPointerY, 0);
    EXPECT_EQ(d.seen.down, 0);
}

TEST(FrameLongPress, ContentSeesNoDownAndNoReleaseAfterALongPress) {
    FrameDriver d;
    d.press(100, 100);
    EXPECT_EQ(d.seen.pressed, 1);
    // The button stays down from press(), so this frame carries longPress together with down, and
    // the content may see only the former.
    d.input.longPress = 1;
    d.step();
    EXPECT_EQ(d.seen.longPress, 1) << "the long press itself reaches the content";
    EXPECT_EQ(d.seen.down, 0);
    // longPress was cleared after its frame, so these frames bring nothing but down = 1. Hiding it
    // takes state kept in the frame between draws, which is suppressUntilRelease.
    d.steps(2);
    EXPECT_EQ(d.seen.down, 0);
    d.release(100, 100);
    EXPECT_EQ(d.seen.released, 0);
    EXPECT_FALSE(d.frame.suppressUntilRelease);

    // A second, ordinary click proves that the suppression ended with the release and does not
    // swallow later input.
    d.press(100, 100);
    EXPECT_EQ(d.seen.pressed, 1);
    EXPECT_EQ(d.seen.down, 1);
    d.release(100, 100);
    EXPECT_EQ(d.seen.released, 1);
}

TEST(FrameLongPress, APressThatTurnsLongInItsFirstFrameIsNotSeenAsAPress) {
    FrameDriver d;
    // press() leaves longPress alone, so a single frame carries pressed, down and longPress at
    // once.
    d.input.longPress = 1;
    d.press(100, 100);
    EXPECT_EQ(d.seen.pressed, 0);
    EXPECT_EQ(d.seen.down, 0);
}

// A dock menu; the host reports choices between frames.
class FrameMenuChoice : public ::testing::Test {
protected:
    FrameDriver d;
    std::vector<int32_t> chosen;
    bool showMenu = true;

    void SetUp() override {
        // The content runs again on each frame and declares the menu afresh, so flipping showMenu
        // between steps removes or restores it.
        d.content = [this](PanelContext& c) {
            if (!showMenu) return;
            c.dockItem(menu("span", {"a", "b", "c"}, 0, [this](PanelContext& ctx, int32_t i) {
                chosen.push_back(i);
                // Parameter 4 is among the ids below 13 that the driver reports as published. The
                // edit lets tests see that the callback's context reaches the host.
                ctx.set(4, static_cast<float>(i));
            }));
        };
        d.steps(3);
        // A fatal failure in SetUp keeps the test body from running, so no test chooses from a
        // menu that was never reported.
        ASSERT_EQ(QNPanelMenuAnchorCount(&d.frame), 1);
    }
};

TEST_F(FrameMenuChoice, AChoiceIsDeliveredOnceAtTheStartOfTheNextFrame) {
    // The call only stores the choice. The callback needs a PanelContext, which exists during a
    // draw, so nothing may be chosen until the next step.
    QNPanelMenuChoose(&d.frame, "span", 2);
    EXPECT_TRUE(chosen.empty());
    d.step();
    EXPECT_EQ(chosen, std::vector<int32_t>{2});
    // One set() arrives as begin, perform and end, so index 1 is the perform that carries the
    // value.
    ASSERT_EQ(d.host.edits.size(), 3u);
    EXPECT_FLOAT_EQ(d.host.edits[1].value, 2.0f);
    d.step();
    EXPECT_EQ(chosen.size(), 1u);
}

struct BadChoice {
    const char* name;
    const char* menuName;
    int entry;
};

// FrameMenuChoice already derives from Test, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
class FrameMenuChoiceDropped : public FrameMenuChoice, public ::testing::WithParamInterface<BadChoice> {};

TEST_P(FrameMenuChoiceDropped, IsDroppedWithoutACallAndClearsThePendingChoice) {
    const BadChoice& t = GetParam();
    QNPanelMenuChoose(&d.frame, t.menuName, t.entry);
    d.step();
    EXPECT_TRUE(chosen.empty());
    EXPECT_TRUE(d.host.edits.empty());
    // -1 and an empty name are the idle state. A bad choice must return to it, or it could be
    // delivered in a later frame.
    EXPECT_EQ(d.frame.pendingChoice, -1);
    EXPECT_TRUE(d.frame.pendingMenu.empty());
}

// The menu offers entries 0 to 2. The unknown and null names come with entries that would be valid
// for it, so only the name can cause the drop.
INSTANTIATE_TEST_SUITE_P(Cases, FrameMenuChoiceDropped,
                         ::testing::Values(BadChoice{"entry_beyond_the_choices", "span", 5},
                                           BadChoice{"negative_entry", "span", -1},
                                           BadChoice{"unknown_anchor", "rate", 0},
                                           BadChoice{"null_name", nullptr, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameMenuChoice, AnAnchorGoneFromTheLastFrameDropsTheChoice) {
    showMenu = false;
    d.step(); // the last frame without the menu leaves no anchor
    QNPanelMenuChoose(&d.frame, "span", 1);
    // The menu is back when the choice would be delivered and entry 1 is valid, so the drop must
    // come from the anchors of the frame before the choice.
    showMenu = true;
    d.step();
    EXPECT_TRUE(chosen.empty());
}

TEST(FrameAnchors, ContentAnchorsAreReportedInViewUnitsBeforeTheDocks) {
    FrameDriver d;
    d.content = [](PanelContext& c) {
        PanelContext::MenuAnchor a;
        a.name = "curve";
        // Anchors are pushed in content units and reported times the scale, so x = 10 comes out as
        // 11.8 and h = 40 as 47.2.
        a.x = 10;
        a.y = 20;
        a.w = 30;
        a.h = 40;
        a.choices = {"one", "two"};
        a.selected = 1;
        c.anchors->push_back(std::move(a));
        c.dockItem(menu("span", {"a", "b"}, 0, [](PanelContext&, int32_t) {}));
    };
    d.steps(3);
    ASSERT_EQ(QNPanelMenuAnchorCount(&d.frame), 2);
    float x = 0, y = 0, w = 0, h = 0;
    // The start values differ from the expected 1 and 2, so an output left unwritten fails the
    // test.
    int selected = -1, count = 0;
    EXPECT_STREQ(QNPanelMenuAnchorInfo(&d.frame, 0, &x, &y, &w, &h, &selected, &count), "curve");
    EXPECT_FLOAT_EQ(x, 10 * 1.18f);
    EXPECT_FLOAT_EQ(y, 20 * 1.18f);
    EXPECT_FLOAT_EQ(w, 30 * 1.18f);
    EXPECT_FLOAT_EQ(h, 40 * 1.18f);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(QNPanelMenuAnchorItem(&d.frame, 0, 1), "two");
    // Null output pointers are allowed, and a caller can ask for the name alone.
    EXPECT_STREQ(QNPanelMenuAnchorInfo(&d.frame, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                 "span");
}

TEST(FramePanelApi, OutOfRangeAndNullAreAnsweredWithoutFaults) {
    FrameDriver d;
    d.content = [](PanelContext& c) {
        c.dockItem(menu("span", {"a", "b"}, 0, [](PanelContext&, int32_t) {}));
    };
    d.steps(3);
    void* panel = &d.frame;
    ASSERT_EQ(QNPanelMenuAnchorCount(panel), 1);
    // With one anchor only index 0 is valid, so 1 tests the first index past the end.
    for (int index : {-1, 1, 1000})
        EXPECT_EQ(QNPanelMenuAnchorInfo(panel, index, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                  nullptr);
    for (int entry : {-1, 2})
        EXPECT_EQ(QNPanelMenuAnchorItem(panel, 0, entry), nullptr);
    EXPECT_EQ(QNPanelMenuAnchorItem(panel, 1, 0), nullptr);

    EXPECT_EQ(QNPanelMenuAnchorCount(nullptr), 0);
    EXPECT_EQ(QNPanelMenuAnchorInfo(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(QNPanelMenuAnchorItem(nullptr, 0, 0), nullptr);
    QNPanelMenuChoose(nullptr, "span", 0);
    // The 1 is a marker: a return of 0 must leave the outputs untouched.
    float x = 1;
    EXPECT_EQ(QNPanelPresetRect(nullptr, &x, &x, &x, &x), 0);
    EXPECT_FLOAT_EQ(x, 1);
}

struct HeaderCase {
    const char* name;
    float w, h;
    const char* title;
    const char* subtitle;
    float headerHeight;
    bool titleDrawn;
};

class FrameHeader : public ::testing::TestWithParam<HeaderCase> {};

// The title decides whether there is a header: a subtitle alone leaves the height at 8. At 720 by
// 420 a subtitle raises 74 to 84, and at 400 by 100 even a given title is not drawn.
TEST_P(FrameHeader, HeightFollowsTheViewAndTheTexts) {
    const HeaderCase& t = GetParam();
    FrameDriver d;
    d.width = t.w;
    d.height = t.h;
    d.host.callbacks.title = t.title;
    d.host.callbacks.subtitle = t.subtitle;
    d.step();
    EXPECT_FLOAT_EQ(d.frame.dock.headerHeight, t.headerHeight);
    // The search text is fixed, so a case that expects a drawn title must use this one.
    EXPECT_EQ(d.canvas.findText("Undula") != nullptr, t.titleDrawn);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameHeader,
    ::testing::Values(HeaderCase{"large", 720, 420, "Undula", nullptr, 74, true},
                      HeaderCase{"large_with_subtitle", 720, 420, "Undula", "Volume shaper", 84, true},
                      HeaderCase{"medium", 400, 200, "Undula", "Volume shaper", 38, true},
                      HeaderCase{"small", 400, 100, "Undula", nullptr, 8, false},
                      HeaderCase{"no_title", 720, 420, nullptr, "Volume shaper", 8, false},
                      HeaderCase{"empty_title", 720, 420, "", nullptr, 8, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameHeader, PresetSelectorSitsUnderTheHeader) {
    FrameDriver d;
    d.host.callbacks.title = "Undula";
    // Set the driver's field, not the callbacks' one, because step() overwrites
    // callbacks.presetName before each draw.
    d.presetName = "Init";
    d.steps(2);
    float x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(QNPanelPresetRect(&d.frame, &x, &y, &w, &h), 1);
    // 74 is the header height of the "large" case above; the selector starts 7 units higher.
    EXPECT_FLOAT_EQ(y, 74 - 7);
}

TEST(FrameFolds, FoldBandsReachTheGlobalsInRendererSpace) {
    FrameDriver d;
    d.host.callbacks.foldY[0] = 100;
    d.host.callbacks.foldY[1] = 140;
    d.host.callbacks.foldX[0] = 300;
    d.host.callbacks.foldX[1] = 320;
    d.host.callbacks.meterColumnPt = 52;
    // step() leaves no room for a transform between beginFrame and draw, so this frame is driven
    // by hand, without a content function.
    d.canvas.beginFrame(720, 420);
    nvgTranslate(d.canvas.vg(), 5, 7);
    // NanoVG applies the latest transform to points first, so scaling precedes the shift: y = 100
    // becomes 100 * 3 + 7 = 307, and x = 300 becomes 605.
    nvgScale(d.canvas.vg(), 2, 3);
    d.frame.draw(d.canvas.vg(), 720, 420, &d.input, &d.host.callbacks, nullptr, nullptr, nvgRGB(0, 0, 0),
                 nvgRGB(0, 0, 0));
    d.canvas.endFrame();
    EXPECT_FLOAT_EQ(theme::gFoldTop, 100 * 3 + 7);
    EXPECT_FLOAT_EQ(theme::gFoldBottom, 140 * 3 + 7);
    EXPECT_FLOAT_EQ(theme::gFoldLeft, 300 * 2 + 5);
    EXPECT_FLOAT_EQ(theme::gFoldRight, 320 * 2 + 5);
    // The meter column width is passed on as given, without the transform.
    EXPECT_FLOAT_EQ(theme::gMeterColumnPt, 52);
    EXPECT_TRUE(d.frame.dock.foldAside) << "a vertical fold band folds the dock aside";

    // Without a host every fold is gone again.
    d.withCallbacks = false;
    // The globals outlive the frame, so a draw without callbacks has to reset them actively.
    d.step();
    EXPECT_FLOAT_EQ(theme::gFoldTop, 0);
    EXPECT_FLOAT_EQ(theme::gFoldBottom, 0);
    EXPECT_FLOAT_EQ(theme::gFoldLeft, 0);
    EXPECT_FLOAT_EQ(theme::gFoldRight, 0);
    EXPECT_FLOAT_EQ(theme::gMeterColumnPt, 0);
    EXPECT_FALSE(d.frame.dock.foldAside);
}

TEST(FrameContext, HostDataAndDefaultsReachTheContent) {
    FrameDriver d;
    // The context is only lent to the content for the call, so the fields are copied out for
    // checking after the draw.
    PanelContext seen;
    d.content = [&](PanelContext& c) {
        seen.sampleRate = c.sampleRate;
        seen.pixelScale = c.pixelScale;
        seen.splitView = c.splitView;
        seen.dockHeight = c.dockHeight;
        seen.time = c.time;
        seen.callbacks = c.callbacks;
        c.dockItem(knob(c, "depth", 0));
    };
    d.host.callbacks.sampleRate = 96000;
    d.host.callbacks.pixelScale = 1.5f;
    d.host.callbacks.splitView = 1;
    d.steps(2);
    EXPECT_DOUBLE_EQ(seen.sampleRate, 96000);
    EXPECT_FLOAT_EQ(seen.pixelScale, 1.5f);
    EXPECT_TRUE(seen.splitView);
    // The driver's clock is fixed at 1.0, which makes the time exact.
    EXPECT_DOUBLE_EQ(seen.time, 1.0);
    // The dock keeps its band height in view units; the content receives it divided by the scale.
    EXPECT_FLOAT_EQ(seen.dockHeight, d.frame.dock.bandHeight / 1.18f);

    d.withCallbacks = false;
    d.step();
    EXPECT_DOUBLE_EQ(seen.sampleRate, 48000);
    EXPECT_FLOAT_EQ(seen.pixelScale, 2);
    EXPECT_FALSE(seen.splitView);
    EXPECT_EQ(seen.callbacks, nullptr);
}

TEST(FrameContext, MeterSnapshotIsCopiedWithItsFlags) {
    FrameDriver d;
    QNPanelMeter meter{};
    // Any non-zero value counts as active; 7 would expose a comparison with 1.
    meter.active = 7;
    meter.peak[2] = 0.5f;
    meter.level2[3] = 0.25f;
    meter.hasSecond = 1;
    d.meter = &meter;
    plugins::PluginInstance::InsertMeter seen;
    d.content = [&](PanelContext& c) { seen = c.meter; };
    d.step();
    EXPECT_TRUE(seen.active);
    EXPECT_TRUE(seen.hasSecond);
    EXPECT_FLOAT_EQ(seen.peak[2], 0.5f);
    EXPECT_FLOAT_EQ(seen.level2[3], 0.25f);

    d.meter = nullptr;
    // The content copies the meter again, so the 0.5 from the first frame must not survive a null
    // snapshot.
    d.step();
    EXPECT_FALSE(seen.active);
    EXPECT_FLOAT_EQ(seen.peak[2], 0.0f);
}

TEST(FrameDrawing, BackgroundIsAVerticalGradientOverTheWholeView) {
    FrameDriver d;
    d.step();
    ASSERT_FALSE(d.canvas.fills().empty());
    // The first fill recorded must be the background, since anything painted before it would be
    // covered.
    const platform::RecordedCall* background = d.canvas.fills().front();
    EXPECT_TRUE(background->isGradient());
    EXPECT_TRUE(platform::sameColour(background->paint.innerColor, nvgRGB(40, 29, 62)));
    EXPECT_TRUE(platform::sameColour(background->paint.outerColor, nvgRGB(13, 9, 23)));
    EXPECT_TRUE(background->covers(1, 1));
    EXPECT_TRUE(background->covers(719, 419));
}

TEST(FrameDrawing, ContentIsScaledAndClippedToTheContentSize) {
    FrameDriver d;
    d.content = [](PanelContext& c) {
        nvgBeginPath(c.vg);
        nvgRect(c.vg, 10, 10, 20, 20);
        nvgFillColor(c.vg, nvgRGB(255, 0, 0));
        nvgFill(c.vg);
    };
    d.width = 300; // below the minimum scale: the content is cut off at the right and bottom
    d.height = 200;
    d.step();
    // The probe is the centre of the scaled square, which spans 11.8 to 35.4 on both axes.
    const platform::RecordedCall* red = d.canvas.fillAt(20 * 1.18f, 20 * 1.18f, nvgRGB(255, 0, 0));
    ASSERT_NE(red, nullptr);
    EXPECT_NEAR(red->bounds.minX, 10 * 1.18f, 1e-3);
    EXPECT_NEAR(red->bounds.maxX, 30 * 1.18f, 1e-3);
    EXPECT_TRUE(red->scissorAllows(299, 199));
    // x = 301 lies just past the 300-wide view, so drawing there must be cut off by the scissor.
    EXPECT_FALSE(red->scissorAllows(301, 100));
}

TEST(FrameBusy, AnimatingContentAsksForAnotherFrame) {
    FrameDriver d;
    bool animate = true;
    d.content = [&](PanelContext& c) { c.animating = animate; };
    // step() returns the result of draw, which settle() also uses to decide when to stop. No dock
    // item is declared here, so the content's flag alone makes the difference.
    EXPECT_TRUE(d.step());
    animate = false;
    EXPECT_FALSE(d.step());
}

} // namespace
} // namespace quarnel::app::panels
