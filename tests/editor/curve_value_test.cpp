#include "editor/curve_editing.h"
#include "editor/panel_harness.h"

#include <gtest/gtest.h>

namespace quarnel::editor {
namespace {

using testing::curveOf;

TEST(CurveValue, FollowsEachSegmentShapeAndWrapsToTheFirstPoint) {
    const QNShaperCurve ramps = curveOf({{0.0f, 0.0f, 0}, {0.5f, 1.0f, 1}, {0.75f, 0.4f, 2}});
    struct Case {
        float t;
        float value;
    };
    const Case cases[] = {
        {0.0f, 0.0f},
        {0.25f, 0.5f}, // linear rise
        {0.5f, 1.0f},
        {0.625f, 0.7f},                     // smooth: half way in x is half way in value
        {0.5625f, 1.0f - 0.6f * 0.146447f}, // smooth eases in
        {0.75f, 0.4f},
        {0.99f, 0.4f}, // hold until the cycle ends
    };
    for (const Case& c : cases)
        EXPECT_NEAR(curveValueAt(ramps, c.t), c.value, 1e-4f) << c.t;

    // The last segment runs to the first point one cycle later.
    const QNShaperCurve wrap = curveOf({{0.0f, 1.0f, 0}, {0.5f, 0.0f, 0}});
    EXPECT_NEAR(curveValueAt(wrap, 0.75f), 0.5f, 1e-5f);
}

TEST(CurveValue, DegenerateCurves) {
    EXPECT_EQ(curveValueAt(QNShaperCurve{}, 0.3f), 1.0f); // no points: no reduction
    const QNShaperCurve single = curveOf({{0.0f, 0.5f, 0}});
    for (float t : {0.0f, 0.4f, 0.99999f})
        EXPECT_NEAR(curveValueAt(single, t), 0.5f, 1e-6f);
    // Two points on one spot: the zero-length segment jumps straight to the second value.
    const QNShaperCurve jump = curveOf({{0.0f, 1.0f, 0}, {0.5f, 1.0f, 0}, {0.5f, 0.0f, 0}});
    EXPECT_NEAR(curveValueAt(jump, 0.5f), 0.0f, 1e-6f);
}

} // namespace
} // namespace quarnel::editor
