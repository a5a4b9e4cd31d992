/*
 * Drives the shaper panel with simulated pointer input and checks the curve edits it sends back,
 * together with the hit test and hover highlight. Input calls such as press or release only set up
 * the pointer; the next draw turns them into curve calls, so each step needs a frame after it. An
 * edit arrives as a gesture with phase 0 to begin, 1 to perform and 2 to end, and the harness
 * collects these in curveCalls. One test bypasses the panel and calls dragPointTo directly to
 * reach its limits.
 */
#include "editor/curve_editing.h"
#include "editor/panel_harness.h"

#include <cstring>
#include <gtest/gtest.h>

namespace quarnel::editor {
namespace {

using testing::curveOf;
using testing::PanelHarness;

// Starts from four points at x 0, 0.2, 0.5 and 0.6. Point 2 carries shape 1 while the others have
// 0, so a shape lost or swapped during an edit shows up.
class CurveEditing : public ::testing::Test {
protected:
    void SetUp() override {
        host.frame.curve = curveOf({{0.0f, 0.2f, 0}, {0.2f, 0.8f, 0}, {0.5f, 0.4f, 1}, {0.6f, 1.0f, 0}});
        host.settle();
        // A fatal failure here makes gtest skip the test body, so no gesture runs on a panel
        // without a layout.
        ASSERT_GT(host.shaper().scale, 0.0f);
    }

    // Presses point `index`, moves the pointer to (x, y) and holds: the drag's perform phase.
    QNShaperCurve dragTo(int index, float x, float y) {
        // The start position is read from the frame's curve, so the press lands on the point
        // itself. The button stays down on return: the caller must release and draw to end the
        // gesture.
        const QNShaperPoint& p = host.frame.curve.points[index];
        host.pointAt(p.x, p.y);
        host.press();
        host.draw();
        host.pointAt(x, y);
        host.draw();
        return host.curveCalls.back().curve;
    }

    PanelHarness host;
};

TEST_F(CurveEditing, PressAndReleaseWithoutMovingIsOneCompleteGesture) {
    const QNShaperCurve original = host.frame.curve;
    host.pointAt(0.5f, 0.4f);
    host.press();
    EXPECT_EQ(host.draw(), 1); // an open drag keeps frames coming
    // A single frame after the press sends both begin and perform.
    ASSERT_EQ(host.curvePhases(), (std::vector<int32_t>{0, 1}));
    for (const auto& call : host.curveCalls) {
        ASSERT_EQ(call.curve.count, 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(call.curve.points[i].x, original.points[i].x, 1e-5f);
            EXPECT_NEAR(call.curve.points[i].y, original.points[i].y, 1e-5f);
            EXPECT_EQ(call.curve.points[i].shape, original.points[i].shape);
        }
    }
    host.draw(); // still held: one more perform
    host.release();
    host.draw();
    EXPECT_EQ(host.curvePhases(), (std::vector<int32_t>{0, 1, 1, 2}));
    // An index of -1 means no drag is open.
    EXPECT_EQ(host.shaper().dragIndex, -1);
}

TEST_F(CurveEditing, TheFirstPointOnlyMovesUpAndDown) {
    const QNShaperCurve moved = dragTo(0, 0.3f, 0.9f);
    // The pointer asks for x 0.3, but the first point stays at exactly 0 and takes only the new
    // height.
    EXPECT_EQ(moved.points[0].x, 0.0f);
    EXPECT_NEAR(moved.points[0].y, 0.9f, 1e-4f);
}

TEST_F(CurveEditing, DraggedPointsKeepClearOfTheirNeighbours) {
    struct Case {
        int index;
        float toX;
        float expectedX;
    };
    // Points keep 0.002 from a neighbour: 0.6 - 0.002 = 0.598 on the right, 0.2 + 0.002 = 0.202 on
    // the left. The last point has no right neighbour and is capped at 0.9999 instead.
    const Case cases[] = {
        {2, 0.95f, 0.598f}, // stops short of the point at 0.6
        {2, 0.01f, 0.202f}, // and of the point at 0.2
        {3, 2.0f, 0.9999f}, // the last point stops before the cycle's end
        {2, 0.33f, 0.33f},  // free travel in between
    };
    for (const Case& c : cases) {
        // Dropping earlier calls makes the phase check at the end of the loop speak for this
        // case's gesture alone.
        host.curveCalls.clear();
        const QNShaperCurve moved = dragTo(c.index, c.toX, 0.5f);
        EXPECT_NEAR(moved.points[c.index].x, c.expectedX, 1e-5f) << "point " << c.index << " to " << c.toX;
        EXPECT_EQ(moved.points[c.index].shape, host.frame.curve.points[c.index].shape);
        host.release();
        host.draw();
        ASSERT_EQ(host.curveCalls.back().phase, 2);
    }
}

TEST(CurveDrag, APointSqueezedBetweenCloseNeighboursIsHeldAtTheLeftLimit) {
    QNShaperCurve curve = curveOf({{0.0f, 1.0f, 0}, {0.5f, 0.5f, 0}, {0.501f, 0.5f, 0}, {0.503f, 0.5f, 0}});
    // The limits cross here: the left one is 0.5 + 0.002 = 0.502, the right one 0.503 - 0.002 =
    // 0.501. The left limit wins.
    dragPointTo(curve, 2, 0.9f, 0.5f);
    EXPECT_NEAR(curve.points[2].x, 0.502f, 1e-6f);
    dragPointTo(curve, 9, 0.2f, 7.0f); // an index past the end drags the last point
    // The left limit follows the point just moved: 0.502 + 0.002 = 0.504, although 0.2 was asked
    // for. The height 7 is clamped to 1.
    EXPECT_NEAR(curve.points[3].x, 0.504f, 1e-6f);
    EXPECT_EQ(curve.points[3].y, 1.0f);
}

TEST_F(CurveEditing, DoubleClickOnEmptyAreaAddsANormalisedPoint) {
    host.doubleClickAt(0.0f, 0.5f); // the very left edge of the curve area
    ASSERT_EQ(host.curvePhases(), (std::vector<int32_t>{0, 1, 2}));
    const QNShaperCurve& added = host.curveCalls[0].curve;
    ASSERT_EQ(added.count, 5);
    EXPECT_EQ(added.points[0].x, 0.0f); // the fixed first point stays first
    // A click at x 0 would coincide with the first point, so the new one is moved to 0.001.
    EXPECT_NEAR(added.points[1].x, 0.001f, 1e-6f);
    EXPECT_NEAR(added.points[1].y, 0.5f, 1e-4f);
    EXPECT_EQ(added.points[1].shape, 0);
    // An added point is a whole gesture in one go, and its three calls must carry the same curve
    // byte for byte.
    for (const auto& call : host.curveCalls)
        EXPECT_EQ(0, std::memcmp(&call.curve, &added, sizeof added));
    EXPECT_EQ(host.shaper().dragIndex, -1);
}

TEST_F(CurveEditing, AddedPointsKeepTheShapeOfTheSegmentTheySplit) {
    host.frame.curve = shaper::shapeCurve(3); // "Gate": two held segments
    host.draw();
    host.doubleClickAt(0.25f, 0.7f);
    ASSERT_EQ(host.curveCalls.size(), 3u);
    const QNShaperCurve& added = host.curveCalls[0].curve;
    ASSERT_EQ(added.count, 3);
    EXPECT_NEAR(added.points[1].x, 0.25f, 1e-4f);
    EXPECT_EQ(added.points[1].shape, shaper::Hold);
}

TEST_F(CurveEditing, DoubleClickOnAPointDeletesItButNeverTheFirst) {
    // Neighbours lie only 0.005 either side of the clicked point, so the test also shows that the
    // point under the pointer goes, not one close by.
    host.frame.curve = curveOf({{0.0f, 1.0f, 0}, {0.5f, 0.2f, 1}, {0.505f, 0.6f, 2}, {0.51f, 0.3f, 0}});
    host.draw();
    host.doubleClickAt(0.505f, 0.6f);
    ASSERT_EQ(host.curvePhases(), (std::vector<int32_t>{0, 1, 2}));
    // This refers into curveCalls, so its checks have to come before the list is cleared.
    const QNShaperCurve& without = host.curveCalls[0].curve;
    ASSERT_EQ(without.count, 3);
    EXPECT_EQ(without.points[1].x, 0.5f);
    EXPECT_EQ(without.points[1].shape, 1);
    EXPECT_EQ(without.points[2].x, 0.51f);
    EXPECT_EQ(without.points[2].y, 0.3f);

    host.curveCalls.clear();
    host.doubleClickAt(0.0f, 1.0f);
    EXPECT_TRUE(host.curveCalls.empty());
}

TEST_F(CurveEditing, DoubleClicksThatCannotEditSendNothing) {
    QNShaperCurve full{};
    for (int i = 0; i < 64; ++i)
        full.points[full.count++] = {i / 64.0f, 0.0f, 0};
    host.frame.curve = full;
    host.draw();
    // The x lies halfway between points 16 and 17 (16/64 = 0.25), and the height is far from the
    // points at 0, so the click can't count as a deletion.
    host.doubleClickAt(0.5f / 64.0f + 0.25f, 0.9f); // empty area of a full curve
    host.frame.curve = curveOf({{0.0f, 0.5f, 0}});
    host.draw();
    host.doubleClickAt(0.0f, 0.5f); // the only point
    host.doubleClickAt(0.5f, 1.5f); // above the curve area
    EXPECT_TRUE(host.curveCalls.empty());
}

TEST_F(CurveEditing, ADragOutlivesFramesWithoutARecordAndCallback) {
    host.pointAt(0.2f, 0.8f);
    host.press();
    host.draw();
    host.pointAt(0.3f, 0.1f);
    host.draw(false);
    // The panel's own shownCurve has to carry the moved point through this frame.
    EXPECT_NEAR(host.shaper().shownCurve.points[1].x, 0.3f, 1e-4f);
    host.release();
    host.draw(false);
    // The press gives 0 and 1, the move 1 and the release 2, so the two draws passed false still
    // continue and close the gesture.
    EXPECT_EQ(host.curvePhases(), (std::vector<int32_t>{0, 1, 1, 2}));
}

TEST(ShaperPanelHit, FindsPointsAndTheCurveAreaInViewUnits) {
    PanelHarness host;
    EXPECT_EQ(QNShaperPanelHit(host.panel, nullptr, nullptr, 100.0f, 100.0f), -2); // before the first frame
    host.frame.curve = curveOf({{0.0f, 1.0f, 0}, {0.4f, 0.5f, 0}, {0.4f, 0.5f, 2}});
    host.settle();
    const Rect r = host.shaper().curveRect;
    const float s = host.shaper().scale;

    float x = -1.0f;
    float y = -1.0f;
    const float pointX = (r.x + 0.4f * r.w) * s;
    const float pointY = (r.y + 0.5f * r.h) * s;
    // Results of 0 or more are point indices, -1 is the curve area without a point and -2 is
    // outside. The returned x is the pointer's own position, 3 view units right of the point, not
    // the point's.
    EXPECT_EQ(QNShaperPanelHit(host.panel, &x, &y, pointX + 3.0f, pointY), 2); // the later of two on one spot
    EXPECT_NEAR(x, 0.4f + 3.0f / s / r.w, 1e-4f);
    EXPECT_NEAR(y, 0.5f, 1e-4f);

    struct Case {
        float contentDx; // from the curve area's left edge, content units
        int32_t expected;
    };
    // The area reaches a little past its left edge: 5 units out still counts, with x clamped to 0,
    // while 10 units out does not.
    const Case cases[] = {{5.0f, -1}, {-5.0f, -1}, {-10.0f, -2}};
    for (const Case& c : cases) {
        x = -1.0f;
        const int32_t hit =
            QNShaperPanelHit(host.panel, &x, nullptr, (r.x + c.contentDx) * s, (r.y + 0.8f * r.h) * s);
        EXPECT_EQ(hit, c.expected) << c.contentDx;
        if (c.expected == -1) {
            EXPECT_NEAR(x, c.contentDx > 0 ? c.contentDx / r.w : 0.0f, 1e-4f);
        }
    }
    EXPECT_EQ(QNShaperPanelHit(nullptr, &x, &y, 10.0f, 10.0f), -2);
}

// Hovering resolves a tie the opposite way to QNShaperPanelHit, which reports the later point.
TEST(ShaperPanelHover, PrefersTheEarlierOfTwoPointsOnOneSpot) {
    PanelHarness host;
    host.frame.curve = curveOf({{0.0f, 1.0f, 0}, {0.4f, 0.5f, 0}, {0.4f, 0.5f, 2}});
    host.settle();
    host.pointAt(0.4f, 0.5f);
    host.draw();
    // Points are filled in index order; the hovered one is drawn one unit larger.
    std::vector<float> widths;
    // The fill colour picks out the points from everything else drawn in the frame.
    for (const auto* fill : host.canvas.fills())
        if (platform::sameColour(fill->colour(), nvgRGBA(80, 62, 116, 230)))
            widths.push_back(fill->bounds.width());
    ASSERT_EQ(widths.size(), 3u);
    const float s = host.shaper().scale;
    // One unit more on each side makes 13 against 11. The tolerance of 0.6 keeps the two ranges
    // apart, so a swapped highlight fails.
    EXPECT_NEAR(widths[1], 13.0f * s, 0.6f * s);
    EXPECT_NEAR(widths[2], 11.0f * s, 0.6f * s);
}

} // namespace
} // namespace quarnel::editor
