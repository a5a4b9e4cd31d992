// Pointer gestures on the dock, driven frame by frame through PanelFrame::draw with a scripted pointer and
// a host that records every edit.

#include "frame_test_support.h"
#include "panels/kit.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quarnel::app::panels {
namespace {

using testing::Edit;
using testing::FrameDriver;
using testing::gesturesPaired;
using testing::knob;
using testing::menu;

// Scripts presses, moves and releases through a FrameDriver and checks the edits its host records
// together with the dock's own state. The content callback declares the controls anew for each
// frame, so a test changes what the dock shows by changing variables the callback reads. Layout
// needs a few frames, which is why set-up steps first and positions are then taken from the placed
// cells. Edits carry phase 0, 1 or 2 for opening, changing and closing a gesture. The cases go
// from knob drags through menu fields and page swipes to the preset selector and the folding dock.
std::vector<std::string> spans() {
    return {"1/16", "1/8", "1/4", "1/2", "1 bar", "2 bars", "4 bars"};
}

// Two knobs (depth with its default at the top, mix without a default) and a menu in one tab.
class DockDrag : public ::testing::Test {
protected:
    FrameDriver d;
    // The content callback reads this flag and the next on each frame, so a change shows from the
    // following step on.
    bool showDepth = true;
    bool depthEnabled = true;

    void SetUp() override {
        // A quarter of the way up leaves depth room to move in both directions before it meets an
        // end of its range.
        d.host.values[0] = 25;
        d.host.values[2] = 50;
        d.content = [this](PanelContext& c) {
            if (showDepth) {
                // The last argument is the default as a share of the range: 1.0 stands for the
                // plain value 100 that DockReset expects.
                DockItem depth = knob(c, "depth", 0, 1.0f);
                depth.enabled = depthEnabled;
                c.dockItem(std::move(depth));
            }
            c.dockItem(knob(c, "mix", 2));
            // The menu writes the index of the chosen entry to id 4 as a plain value.
            c.dockItem(menu("span", spans(), 2, [](PanelContext& ctx, int32_t i) { ctx.set(4, float(i)); }));
        };
        d.steps(2); // the first frame sizes the band for the second
        // Fatal, because without a laid-out band the cell centres used as press points would mean
        // nothing.
        ASSERT_GT(d.frame.dock.bandHeight, 0.0f);
    }

    // Press on the depth knob and move up just past the decision distance.
    DockPoint startValueDrag() {
        const DockPoint c = d.centreOf("depth");
        d.press(c.x, c.y);
        // Seven units is one past the limit. This frame only opens the gesture, and travel is
        // counted from here, which is why later moves are written as c.y - 7 minus the travel.
        d.moveTo(c.x, c.y - 7);
        return c;
    }
};

TEST_F(DockDrag, NothingHappensWithinSixUnitsAndTheDecidingFrameOnlyOpensTheGesture) {
    const DockPoint c = d.centreOf("depth");
    d.press(c.x, c.y);
    // The offset is 6 on each axis, about 8.5 along the diagonal, and still undecided: the axes
    // are compared one by one, not by distance.
    d.moveTo(c.x + 6, c.y - 6);
    d.moveTo(c.x - 6, c.y + 6);
    EXPECT_TRUE(d.host.edits.empty());

    d.moveTo(c.x, c.y - 7);
    // The opening edit carries the value the knob had at the press; the seven units themselves
    // change nothing.
    ASSERT_EQ(d.host.edits.size(), 1u);
    EXPECT_EQ(d.host.edits[0].phase, 0);
    EXPECT_FLOAT_EQ(d.host.edits[0].value, 25.0f);
}

struct TravelCase {
    const char* name;
    float sideways; // pointer offset from the press point while travelling
    float upward;   // travel after the decision
    float expected; // plain value of depth, starting from 25
};

class DockKnobTravel : public DockDrag, public ::testing::WithParamInterface<TravelCase> {};

TEST_P(DockKnobTravel, UpwardTravelSweepsTheRangeAndSidewaysTurnsFine) {
    const TravelCase& t = GetParam();
    const DockPoint c = startValueDrag();
    // The first 7 units were spent on the decision, so the case's travel is added on top of them.
    d.moveTo(c.x + t.sideways, c.y - 7 - t.upward);
    d.release(c.x + t.sideways, c.y - 7 - t.upward);

    const std::vector<Edit> edits = d.host.editsOf(0);
    // Open, one change, close: releasing at the same spot adds no second change.
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(edits[1].phase, 1);
    EXPECT_NEAR(edits[1].value, t.expected, 1e-3);
    EXPECT_NEAR(edits[2].value, t.expected, 1e-3); // the end carries what the host now holds
    EXPECT_TRUE(gesturesPaired(d.host.edits));
}

// 220 units sweep the whole range of 100, so 110 up gives 25 + 50 = 75 and 44 down gives 25 - 20 =
// 5. From 45 units sideways, to either side, travel counts a fifth: 25 + 10 = 35. At 44 units it
// still counts in full.
INSTANTIATE_TEST_SUITE_P(Cases, DockKnobTravel,
                         ::testing::Values(TravelCase{"half_range", 0, 110, 75},
                                           TravelCase{"down", 0, -44, 5},
                                           TravelCase{"fine_right", 45, 110, 35},
                                           TravelCase{"fine_left", -45, 110, 35},
                                           TravelCase{"not_yet_fine", 44, 110, 75}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DockDrag, DraggingPastTheEndsClampsWithoutClosingAndComesBackAtOnce) {
    const DockPoint c = startValueDrag();
    // 400 units would raise 25 by about 182, so the value stops at 100 well before the pointer
    // does.
    d.moveTo(c.x, c.y - 7 - 400);
    d.moveTo(c.x, c.y - 7 - 500);
    // Travel beyond the end is not saved up: coming back 22 units from 500 lowers the value at
    // once by 22 / 220 of the range, from 100 to 90.
    d.moveTo(c.x, c.y - 7 - 478);
    const std::vector<Edit> edits = d.host.editsOf(0);
    ASSERT_EQ(edits.size(), 4u);
    EXPECT_FLOAT_EQ(edits[1].value, 100.0f);
    EXPECT_FLOAT_EQ(edits[2].value, 100.0f);
    EXPECT_NEAR(edits[3].value, 90.0f, 1e-3);
    // The button is still down, so reaching an end must not have closed the gesture.
    for (const Edit& e : edits)
        EXPECT_NE(e.phase, 2);
    d.release(c.x, c.y - 7 - 478);
    EXPECT_TRUE(gesturesPaired(d.host.edits));
}

TEST_F(DockDrag, EveryIdOfAControlGetsItsOwnGesture) {
    d.content = [](PanelContext& c) {
        DockItem linked = knob(c, "linked", 0);
        // One knob that stands for two parameters: the dock opens and closes a gesture for each id
        // listed here, while onChange sends the values in between.
        linked.ids = {0, 2};
        linked.onChange = [](PanelContext& ctx, float p) {
            ctx.nudge(0, p * 100);
            ctx.nudge(2, p * 100);
        };
        c.dockItem(std::move(linked));
    };
    // The content was replaced after SetUp, so the new knob has to be laid out before its centre
    // can be asked for.
    d.steps(2);
    const DockPoint c = d.centreOf("linked");
    d.press(c.x, c.y);
    d.moveTo(c.x, c.y - 7);
    // 29 units up is 7 for the decision and 22 of travel, a tenth of the range.
    d.moveTo(c.x, c.y - 29);
    d.release(c.x, c.y - 29);
    EXPECT_TRUE(gesturesPaired(d.host.edits));
    for (uint32_t id : {0u, 2u}) {
        const std::vector<Edit> edits = d.host.editsOf(id);
        // Each id needs its own open, change and close; a host follows automation per parameter.
        ASSERT_EQ(edits.size(), 3u) << id;
        EXPECT_EQ(edits.front().phase, 0);
        EXPECT_EQ(edits.back().phase, 2);
    }
}

struct ResetCase {
    const char* key;
    float defaultPlain; // < 0: no reset expected
};

class DockReset : public DockDrag, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(DockReset, DoubleClickRestoresTheDefaultAsOneCompleteGesture) {
    const ResetCase& t = GetParam();
    const uint32_t id = std::string(t.key) == "depth" ? 0 : 2;
    const float before = d.host.values[id];
    const DockPoint c = d.centreOf(t.key);
    // The third argument marks the press as a double click.
    d.press(c.x, c.y, true);
    d.release(c.x, c.y);
    const std::vector<Edit> edits = d.host.editsOf(id);
    // The mix knob has no default, so a double click on it must not even open a gesture.
    if (t.defaultPlain < 0) {
        EXPECT_TRUE(d.host.edits.empty());
        return;
    }
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(edits[0].phase, 0);
    // The gesture opens with the old value, 25 for depth, and only then moves to the default.
    EXPECT_FLOAT_EQ(edits[0].value, before);
    EXPECT_FLOAT_EQ(edits[1].value, t.defaultPlain);
    EXPECT_EQ(edits[2].phase, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, DockReset, ::testing::Values(ResetCase{"depth", 100}, ResetCase{"mix", -1}),
                         [](const auto& info) { return std::string(info.param.key); });

TEST_F(DockDrag, MenusAndDisabledKnobsNeverEditOnADrag) {
    depthEnabled = false;
    // The disabled state reaches the dock with the next frame, so one is drawn before the press.
    d.steps(1);
    for (const char* key : {"span", "depth"}) {
        const DockPoint c = d.centreOf(key);
        d.press(c.x, c.y);
        // The dock takes the press, so nothing beneath it can react, yet no control becomes
        // active.
        EXPECT_TRUE(d.frame.dock.captured) << key;
        EXPECT_TRUE(d.frame.dock.activeKey.empty()) << key;
        d.moveTo(c.x, c.y - 60);
        d.release(c.x, c.y - 60);
    }
    EXPECT_TRUE(d.host.edits.empty());
}

TEST_F(DockDrag, AControlThatVanishesMidDragStillClosesItsGesture) {
    const DockPoint c = startValueDrag();
    // From the next frame on the content no longer declares the knob that is being dragged.
    showDepth = false;
    d.moveTo(c.x, c.y - 50);
    d.release(c.x, c.y - 50);
    const std::vector<Edit> edits = d.host.editsOf(0);
    // Only open and close are left. The 50 units moved after the knob vanished send no value, but
    // a gesture left open would keep the host's automation held.
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[1].phase, 2);
}

TEST_F(DockDrag, AReleaseTheHostNeverReportedEndsTheDrag) {
    startValueDrag();
    d.input.down = 0; // the button came up, but no release flag arrived
    // One more frame without movement is enough for the dock to see that the button is up and
    // close the gesture.
    d.step();
    EXPECT_FALSE(d.frame.dock.captured);
    EXPECT_TRUE(gesturesPaired(d.host.edits));
}

TEST_F(DockDrag, MenuAnchorsOnlyWhileTheDockIsSettled) {
    d.step();
    // Only the menu has an anchor; the two knobs in the same tab have none.
    ASSERT_EQ(QNPanelMenuAnchorCount(&d.frame), 1);
    float x = 0, y = 0, w = 0, h = 0;
    int selected = 0, count = 0;
    EXPECT_STREQ(QNPanelMenuAnchorInfo(&d.frame, 0, &x, &y, &w, &h, &selected, &count), "span");
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(count, 7);
    const Dock::Placed* cell = nullptr;
    for (const Dock::Placed& p : d.frame.dock.placed)
        if (p.key == "span") cell = &p;
    ASSERT_NE(cell, nullptr);
    // The anchor is the drawn field: centred on its cell, at least the cell's own field, at most the room
    // between the neighbouring cells less a gap.
    const float u = d.frame.dock.uiScale;
    EXPECT_FLOAT_EQ(x + w * 0.5f, cell->x + cell->w * 0.5f);
    EXPECT_FLOAT_EQ(y, cell->y + 20 * u);
    EXPECT_GE(w, 74 * u);
    EXPECT_LE(w, cell->room - 6 * u + 1e-3f);
    EXPECT_FLOAT_EQ(h, 30 * u);

    const DockPoint c = d.centreOf("mix");
    // Pressed on a knob, not on the menu: any hold on the dock withdraws the anchors, so a host
    // cannot open a drop-down in the middle of a gesture.
    d.press(c.x, c.y);
    EXPECT_EQ(QNPanelMenuAnchorCount(&d.frame), 0) << "a press holds the dock busy";
    d.release(c.x, c.y);
    d.step();
    EXPECT_EQ(QNPanelMenuAnchorCount(&d.frame), 1);
}

// The shaper's two tabs: three controls on the first page, four knobs on the second, so the second page's
// first cell lies just beyond the grid's right edge while the first page is shown.
class DockMargins : public ::testing::Test {
protected:
    FrameDriver d;

    void SetUp() override {
        // Depth starts at the top, so a downward drag that wrongly reached it would lower it
        // visibly instead of being clamped.
        d.host.values[0] = 100;
        d.content = [](PanelContext& c) {
            c.groupNames = {{0, "TIMING"}, {2, "SHAPE"}};
            DockItem trigger = menu("trigger", {"Host Sync", "Free"}, 0, [](PanelContext&, int32_t) {});
            DockItem span = menu("span", spans(), 2, [](PanelContext&, int32_t) {});
            DockItem phase = knob(c, "phase", 7);
            // Loops over pointers because the elements of a braced list are const and could not be
            // moved from.
            for (DockItem* item : {&trigger, &span, &phase})
                c.dockItem(std::move(*item));
            const char* keys[4] = {"depth", "smooth", "mix", "output"};
            for (uint32_t id = 0; id < 4; ++id) {
                DockItem item = knob(c, keys[id], id, 1.0f);
                // Puts the four knobs under SHAPE; the three controls above keep the item's
                // default tag.
                item.tag = 2;
                c.dockItem(std::move(item));
            }
        };
        d.steps(3);
        d.settle();
        ASSERT_EQ(d.frame.dock.pageCount, 2);
    }
};

TEST_F(DockMargins, APressInTheBandsSideMarginTakesNoHiddenCell) {
    // A reference to the live dock, so the checks below see its state after each frame without
    // fetching it again.
    const Dock& dock = d.frame.dock;
    const float y = dock.grid.y + dock.grid.h * 0.5f;
    struct Case {
        const char* name;
        float x;
    };
    // The second case lies exactly on the grid's right edge, the first position that no longer
    // belongs to the shown page and the one where the hidden page begins.
    const Case cases[] = {{"right_margin", dock.grid.x + dock.grid.w + 5},
                          {"right_edge", dock.grid.x + dock.grid.w}};
    for (const Case& c : cases) {
        // Makes sure the point is on the band at all; otherwise the checks below would hold for
        // the wrong reason.
        ASSERT_TRUE(dock.band.contains(c.x, y)) << c.name;
        d.press(c.x, y);
        EXPECT_TRUE(dock.captured) << c.name << ": the margin still belongs to the dock";
        EXPECT_TRUE(dock.activeKey.empty()) << c.name;
        // Two moves, since the first could only decide the gesture. Were the hidden depth knob
        // taken, the second would lower it by 37 / 220 of its range, about 17.
        d.moveTo(c.x, y + 37);
        d.moveTo(c.x, y + 74);
        d.release(c.x, y + 74);
        d.press(c.x, y, true); // a double click resets nothing there either
        d.release(c.x, y);
        EXPECT_TRUE(d.host.edits.empty()) << c.name;
    }
    EXPECT_FLOAT_EQ(d.host.values[0], 100.0f);

    // The same press on the shown page's own cell still drags it.
    const DockPoint phase = d.centreOf("phase");
    d.press(phase.x, phase.y);
    EXPECT_EQ(dock.activeKey, "phase");
    d.release(phase.x, phase.y);
}

TEST(DockMenuFields, TakeTheirLongestEntryWhereTheViewHasRoomAndEllipsizeWhereNot) {
    struct Case {
        float width; // of the view
        bool whole;
    };
    // The wide view has room for the long entry in all three fields, the narrow one does not.
    for (const Case c : {Case{1400, true}, Case{468, false}}) {
        FrameDriver d;
        d.width = c.width;
        d.height = 312;
        d.content = [](PanelContext& ctx) {
            for (const char* key : {"a", "b", "c"})
                ctx.dockItem(
                    menu(key, {"Short", "A much longer entry than fits"}, 0, [](PanelContext&, int32_t) {}));
        };
        d.steps(3);
        d.settle();
        const Dock& dock = d.frame.dock;
        ASSERT_EQ(QNPanelMenuAnchorCount(&d.frame), 3);
        // Starts at the grid's left edge, so the first field is held inside the grid by the same
        // check that keeps the later ones apart.
        float previousRight = dock.grid.x;
        float widths[3] = {};
        for (int i = 0; i < 3; ++i) {
            float x = 0, y = 0, w = 0, h = 0;
            int selected = 0, count = 0;
            QNPanelMenuAnchorInfo(&d.frame, i, &x, &y, &w, &h, &selected, &count);
            EXPECT_GE(x, previousRight) << c.width << ": fields never overlap";
            EXPECT_LE(x + w, dock.grid.x + dock.grid.w) << c.width;
            previousRight = x + w;
            widths[i] = w;
        }
        // The menus have the same entries, so the outer two must come out equally wide whatever
        // their place in the row.
        EXPECT_FLOAT_EQ(widths[0], widths[2]);
        // Each field is as wide as its longest entry needs (or all the room there is), whatever it shows.
        EXPECT_GT(widths[0], 64 * 1.5f) << c.width;
        // The short current entry is drawn whole in both views, even where the long one would not
        // fit.
        EXPECT_NE(d.canvas.findText("Short"), nullptr);
        if (c.whole) continue;
        // Where even the widened band cannot hold the long entry, it would be shown with an ellipsis.
        DockItem item = menu("x", {"A much longer entry than fits"}, 0, nullptr);
        // Clears the recording so that only the single item drawn below is searched for text.
        d.canvas.clear();
        d.canvas.beginFrame(d.width, d.height);
        const KSTUITheme theme = kit::theme(d.canvas.vg());
        // Anchors are given in view units while the item is drawn unscaled, so the field's width
        // is divided by the dock's scale.
        drawItem(d.canvas.vg(), theme, item, {0, 0, 80, 94}, false, widths[0] / dock.uiScale);
        d.canvas.endFrame();
        bool elided = false;
        for (const platform::RecordedCall* text : d.canvas.texts())
            elided =
                elided || text->text == "A much longer entry\xE2\x80\xA6" ||
                (text->text.rfind("A much", 0) == 0 && text->text.find("\xE2\x80\xA6") != std::string::npos);
        EXPECT_TRUE(elided);
    }
}

// The field's width is measured once and kept from frame to frame: entries that change (a list that grows,
// a different current entry) measure it again.
TEST(DockMenuField, NewEntriesMeasureTheFieldAgain) {
    FrameDriver d;
    d.width = 1400;
    d.height = 312;
    std::vector<std::string> choices = {"Short"};
    std::string shown = "Short";
    // Captures the entries and the shown text by reference, so changes made between measurements
    // reach the next frame.
    d.content = [&](PanelContext& ctx) {
        DockItem item = menu("a", choices, 0, [](PanelContext&, int32_t) {});
        item.valueText = shown;
        ctx.dockItem(std::move(item));
    };
    // Draws two frames before reading the anchor, so that the width comes from a layout that
    // already knows the new entries.
    auto fieldWidth = [&] {
        d.steps(2);
        float x = 0, y = 0, w = 0, h = 0;
        int selected = 0, count = 0;
        QNPanelMenuAnchorInfo(&d.frame, 0, &x, &y, &w, &h, &selected, &count);
        return w;
    };
    const float narrow = fieldWidth();
    choices.push_back("A much longer entry");
    const float wide = fieldWidth();
    EXPECT_GT(wide, narrow) << "a longer entry widens the field";
    choices = {"Short"};
    // The field has to shrink back to exactly its first width; a measurement that could only grow
    // would fail here.
    EXPECT_FLOAT_EQ(fieldWidth(), narrow);
    // The choices stay short here, so only the text shown as the current value can widen the
    // field.
    shown = "A current entry that no choice has";
    EXPECT_GT(fieldWidth(), narrow) << "the shown entry counts too";
}

// Tabs of eight knobs each: every tab is one page as wide as the grid.
class DockPages : public ::testing::Test {
protected:
    FrameDriver d;
    std::vector<std::string> tabs;

    // Declares one tab per name with perTab knobs in it, plus the menu's tab. Knob keys are the
    // tab's name and an index, such as ONE3. All knobs control id 0, so an unwanted edit from any
    // of them lands in the same record.
    void build(std::vector<std::string> names, int perTab) {
        tabs = std::move(names);
        d.content = [this, perTab](PanelContext& c) {
            for (size_t t = 0; t < tabs.size(); ++t) {
                c.groupNames[static_cast<int32_t>(t)] = tabs[t];
                for (int k = 0; k < perTab; ++k) {
                    DockItem item = knob(c, tabs[t] + std::to_string(k), 0);
                    item.tag = static_cast<int32_t>(t);
                    c.dockItem(std::move(item));
                }
            }
            DockItem span =
                menu("span", spans(), 0, [](PanelContext& ctx, int32_t i) { ctx.set(4, float(i)); });
            span.tag = 99; // a tab of its own
            c.dockItem(std::move(span));
        };
        // Lets the layout form over a few frames and the movement die down before a test measures
        // it.
        d.steps(3);
        d.settle();
    }

    // Pages are exactly one grid wide, so page n rests at a scroll of n times this width.
    float pageWidth() const { return d.frame.dock.grid.w; }
    // The centre line of the tab selector, 21 units above the band's lower edge. Buttons and dots
    // are 22 high and reach 11 to either side of it.
    float selectorY() const { return d.frame.dock.band.y + d.frame.dock.band.h - 21; }
};

struct SwipeCase {
    const char* name;
    int32_t startPage;
    float share; // of the page width; negative swipes to the left
    int32_t expected;
};

class DockSwipe : public DockPages, public ::testing::WithParamInterface<SwipeCase> {};

TEST_P(DockSwipe, ReleaseSnapsToTheNearestPageAndAFlickTurnsIt) {
    const SwipeCase& t = GetParam();
    build({"ONE", "TWO", "THREE"}, 8);
    ASSERT_EQ(d.frame.dock.pageCount, 4); // the menu's tab is a page of its own
    // Sets the page directly and lets the scroll catch up, so the swipe starts from a page at
    // rest.
    d.frame.dock.activePage = t.startPage;
    d.settle();

    const size_t page = static_cast<size_t>(t.startPage);
    // The last page holds only the menu: a press on it swipes all the same.
    const DockPoint c = d.centreOf(page < tabs.size() ? tabs[page] + "3" : "span");
    const float dx = t.share * pageWidth();
    d.press(c.x, c.y);
    // Moves in two steps: the first decides for a sideways swipe, the second carries it to its
    // full length.
    d.moveTo(c.x + dx * 0.5f, c.y);
    d.moveTo(c.x + dx, c.y);
    EXPECT_TRUE(QNPanelMenuAnchorCount(&d.frame) == 0);
    d.release(c.x + dx, c.y);
    // The target page is fixed at the release; the scroll only reaches it after settling.
    EXPECT_EQ(d.frame.dock.activePage, t.expected);
    d.settle();
    EXPECT_FLOAT_EQ(d.frame.dock.scroll, static_cast<float>(t.expected) * pageWidth());
    EXPECT_TRUE(d.host.edits.empty()) << "a sideways drag on a knob never edits it";
}

// A fifth of a page is nearest to where it started but counts as a flick and turns one page, while
// a tenth falls back. A swipe of 0.6 is nearest to page 1 and the flick turns one more, to 2.
// Beyond the first and last page there is nothing to turn to, so those cases stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, DockSwipe,
    ::testing::Values(SwipeCase{"flick_left", 0, -0.2f, 1}, SwipeCase{"too_short", 0, -0.1f, 0},
                      SwipeCase{"flick_right", 1, 0.2f, 0}, SwipeCase{"past_the_start", 0, 0.4f, 0},
                      SwipeCase{"past_the_end", 3, -0.4f, 3}, SwipeCase{"long_swipe", 0, -0.6f, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DockPages, SwipingBeyondTheEndsIsDamped) {
    build({"ONE", "TWO"}, 8);
    const DockPoint c = d.centreOf("ONE3");
    d.press(c.x, c.y);
    d.moveTo(c.x + 100, c.y);
    // On the first page a pull of 100 to the right would scroll to -100; past the end only 35
    // percent of it counts.
    EXPECT_NEAR(d.frame.dock.scroll, -35.0f, 1e-3);
    d.release(c.x + 100, c.y);
}

TEST(DockSlide, WhilePagesSlideNoMenuCanOpen) {
    FrameDriver d;
    d.content = [](PanelContext& c) {
        c.groupNames = {{0, "MENUS"}, {1, "KNOBS"}};
        c.dockItem(menu("span", spans(), 0, [](PanelContext& ctx, int32_t i) { ctx.set(4, float(i)); }));
        for (int k = 0; k < 8; ++k) {
            // append, not "k" + ...: GCC 12 at -O3 reports a false -Wrestrict inside "literal" + std::string.
            DockItem item = knob(c, std::string("k").append(std::to_string(k)), 0);
            item.tag = 1;
            c.dockItem(std::move(item));
        }
    };
    d.steps(3);
    // Starts from the knobs' page at rest, so the slide back to the menu can be watched from its
    // first frame.
    d.frame.dock.activePage = 1;
    d.settle();
    ASSERT_EQ(QNPanelMenuAnchorCount(&d.frame), 0) << "the menu's page is out of view";

    d.frame.dock.activePage = 0;
    int slidingFrames = 0;
    // step() reports whether the dock is still moving. The limit of 100 keeps a slide that does
    // not end from hanging the test.
    while (d.step() && slidingFrames < 100) {
        ++slidingFrames;
        EXPECT_EQ(QNPanelMenuAnchorCount(&d.frame), 0) << "frame " << slidingFrames;
    }
    // Proves that there was a slide to watch; a jump to the page would leave the loop's check
    // unused.
    EXPECT_GT(slidingFrames, 3);
    d.step();
    EXPECT_EQ(QNPanelMenuAnchorCount(&d.frame), 1);
}

TEST_F(DockPages, NamesThatFitBecomeButtonsAndATapSelectsAPage) {
    build({"ONE", "TWO"}, 8);
    const Dock& dock = d.frame.dock;
    // Two named tabs and the menu's own tab.
    ASSERT_EQ(dock.pageTabRects.size(), 3u);
    const float w = dock.pageTabRects[0].w;
    for (const DockRect& r : dock.pageTabRects) {
        EXPECT_FLOAT_EQ(r.w, w) << "the widest name sets every width";
        EXPECT_FLOAT_EQ(r.h, 22.0f);
        EXPECT_FLOAT_EQ(r.y, selectorY() - 11);
    }
    EXPECT_FLOAT_EQ(dock.pageTabRects[1].x - dock.pageTabRects[0].x, w + 6);

    const DockRect tab = dock.pageTabRects[1];
    // 7 units under the button is 18 below its centre line, the same distance the dots still
    // accept in widened_below.
    d.press(tab.x + tab.w * 0.5f, tab.y + tab.h + 7); // in the widened area under the button
    d.release(tab.x + tab.w * 0.5f, tab.y + tab.h + 7);
    EXPECT_EQ(dock.activePage, 1);
}

struct DotCase {
    const char* name;
    int dot;      // dot whose centre the tap is measured from
    float dx, dy; // offset from the dot's centre
    int32_t expected;
};

class DockDots : public DockPages, public ::testing::WithParamInterface<DotCase> {};

TEST_P(DockDots, TappingADotsAreaSelectsItsPage) {
    const DotCase& t = GetParam();
    // One knob per tab keeps the band too narrow for four named buttons.
    build({"A", "B", "C", "D"}, 1);
    const Dock& dock = d.frame.dock;
    // Four named tabs and the menu's own.
    ASSERT_EQ(dock.pageCount, 5);
    ASSERT_EQ(dock.pageTabRects.size(), 5u);
    for (const DockRect& r : dock.pageTabRects) {
        EXPECT_FLOAT_EQ(r.w, 18.0f);
        EXPECT_FLOAT_EQ(r.h, 22.0f);
    }
    // Half of the 18 wide area gives the dot's centre.
    const float x = dock.pageTabRects[static_cast<size_t>(t.dot)].x + 9;
    d.press(x + t.dx, selectorY() + t.dy);
    d.release(x + t.dx, selectorY() + t.dy);
    EXPECT_EQ(dock.activePage, t.expected);
}

// A dot's own area reaches 9 units to either side, so 8.5 to the right still selects dot 1 and
// exactly 9 selects the next. Vertically the widened area takes a tap 18 units below the centre
// but not one at 20, which leaves page 0 selected.
INSTANTIATE_TEST_SUITE_P(
    Cases, DockDots,
    ::testing::Values(DotCase{"centre", 2, 0, 0, 2}, DotCase{"widened_below", 3, 0, 18, 3},
                      DotCase{"beyond_the_widening", 3, 0, 20, 0},
                      DotCase{"overlap_takes_the_later", 0, 10, 0, 1},
                      // Inside a dot's own area the widened area of its right
                      // neighbour overlaps it; the own area wins.
                      DotCase{"own_area_5_right", 1, 5, 0, 1}, DotCase{"own_area_8_right", 1, 8.5f, 0, 1},
                      DotCase{"own_area_5_left", 3, -5, 0, 3}, DotCase{"next_dots_own_area", 1, 9, 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DockPages, TheCurrentDotLightsAndTheLightFollowsTheScroll) {
    build({"A", "B", "C", "D"}, 1);
    const Dock& dock = d.frame.dock;
    auto dotAlpha = [&](size_t i) {
        const DockRect& r = dock.pageTabRects[i];
        const platform::RecordedCall* fill = d.canvas.topFillAt(r.x + 9, r.y + 11);
        // Where nothing was filled the result is -1, which no expected opacity can match.
        return fill != nullptr ? fill->colour().a : -1.0f;
    };
    EXPECT_NEAR(dotAlpha(0), 0.9f, 1e-3);
    EXPECT_NEAR(dotAlpha(1), 0.28f, 1e-3);

    const DockPoint c = d.centreOf("A0");
    d.press(c.x, c.y);
    d.moveTo(c.x - pageWidth() * 0.5f, c.y);
    // Halfway between two pages both dots are equally lit: 0.28 + 0.62 * 0.5 = 0.59, midway
    // between the dim 0.28 and the full 0.9.
    EXPECT_NEAR(dotAlpha(0), 0.28f + 0.62f * 0.5f, 1e-3);
    EXPECT_NEAR(dotAlpha(1), 0.28f + 0.62f * 0.5f, 1e-3);
    d.release(c.x - pageWidth() * 0.5f, c.y);
}

// The preset selector's host rectangle for a preset name; has = false when there is none.
struct PresetRect {
    bool has = false;
    float x = 0, y = 0, w = 0, h = 0;
};

PresetRect presetRectFor(const char* presetName) {
    // A new driver for each name, so no width kept from an earlier name can affect the result.
    FrameDriver d;
    d.presetName = presetName;
    d.step();
    PresetRect r;
    r.has = QNPanelPresetRect(&d.frame, &r.x, &r.y, &r.w, &r.h) == 1;
    return r;
}

TEST(DockPreset, SelectorReadsPresetWhenUnnamedAndVanishesWithoutAName) {
    // A null name means the host has no presets to show, while an empty string, tested further
    // down, still gets a selector.
    EXPECT_FALSE(presetRectFor(nullptr).has);

    const PresetRect named = presetRectFor("Init");
    ASSERT_TRUE(named.has);
    EXPECT_FLOAT_EQ(named.x, 6);
    EXPECT_FLOAT_EQ(named.y, 8 - 7);
    EXPECT_FLOAT_EQ(named.h, 44);

    // The drop-down is as wide as its label needs, so the label shows in the width.
    const PresetRect unnamed = presetRectFor("");
    ASSERT_TRUE(unnamed.has);
    // An empty name has to come out exactly as wide as the literal word, which shows that this
    // word is what the selector displays.
    EXPECT_FLOAT_EQ(unnamed.w, presetRectFor("Preset").w);
    EXPECT_LT(named.w, unnamed.w);
    // However long the name, the selector stops at 60 percent of the 720 wide view plus 4 units,
    // which is 436.
    EXPECT_LE(presetRectFor(std::string(400, 'W').c_str()).w, 0.6f * 720 + 4);
}

TEST(DockFoldAside, ADownwardDragFoldsTheBandAndTheControlsButtonOpensIt) {
    FrameDriver d;
    // Switches the dock to the mode in which its band folds away and a button brings it back.
    d.host.callbacks.foldXOn = 1;
    // Starts at a value no layout gives, so the check for 0 also proves that the content ran.
    float dockHeight = -1;
    d.content = [&](PanelContext& c) {
        dockHeight = c.dockHeight;
        c.dockItem(knob(c, "depth", 0));
    };
    d.steps(2);
    Dock& dock = d.frame.dock;
    ASSERT_TRUE(dock.foldAside);
    ASSERT_FLOAT_EQ(dock.openAmount, 1.0f) << "a folded-aside dock starts opened";
    // In this mode the panel's content is told of no dock height even while the band is open, so
    // folding does not change the space it is given.
    EXPECT_FLOAT_EQ(dockHeight, 0.0f);

    // From the band's margin, not from a control.
    const DockPoint start{dock.band.x + 3, dock.band.y + 3};
    d.press(start.x, start.y);
    // 45 units downwards from the margin is enough to fold.
    d.moveTo(start.x, start.y + 45);
    d.release(start.x, start.y + 45);
    // The decision falls with the release, while openAmount slides to 0 over the frames that
    // settle() runs.
    EXPECT_FALSE(dock.expanded);
    d.settle();
    EXPECT_FLOAT_EQ(dock.openAmount, 0.0f);
    const DockRect button = dock.controlsRect;
    // The button is centred in the 720 wide view and starts 30 units above the bottom of the 420
    // high one.
    EXPECT_FLOAT_EQ(button.x, 720 / 2 - 36);
    EXPECT_FLOAT_EQ(button.y, 420 - 30);
    EXPECT_FALSE(dock.hit(start.x, start.y)) << "a folded band takes no presses";
    EXPECT_TRUE(dock.hit(button.x + 1, button.y + 1));

    // An offset of 36 is half the button's width, so the tap lands in the middle.
    d.press(button.x + 36, button.y + 15);
    d.release(button.x + 36, button.y + 15);
    EXPECT_TRUE(dock.expanded);
    d.settle();
    EXPECT_FLOAT_EQ(dock.openAmount, 1.0f);
    EXPECT_TRUE(d.host.edits.empty());
}

TEST(DockFoldAside, ADragThatStartsOnAControlNeverFolds) {
    FrameDriver d;
    d.host.callbacks.foldXOn = 1;
    d.content = [](PanelContext& c) { c.dockItem(knob(c, "depth", 0)); };
    d.steps(2);
    const DockPoint c = d.centreOf("depth");
    d.press(c.x, c.y);
    // Longer than the 45 units that fold the band from its margin, so only the starting point, a
    // knob, makes the difference.
    d.moveTo(c.x, c.y + 60);
    d.release(c.x, c.y + 60);
    EXPECT_TRUE(d.frame.dock.expanded);
    // The knob took the drag, and whatever gesture it opened must be closed again.
    EXPECT_TRUE(testing::gesturesPaired(d.host.edits));
}

} // namespace
} // namespace quarnel::app::panels
