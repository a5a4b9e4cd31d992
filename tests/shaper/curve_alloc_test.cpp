#include "shaper/curve.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

namespace {

using namespace quarnel::shaper;

// The effect may render factory shapes and normalise curves on the audio thread, so sorting a full,
// reversed curve with ties must not reach for a heap buffer.
TEST(CurveAllocation, NormalizeShapesAndRenderingAllocateNothing) {
    QNShaperCurve curve{};
    curve.count = kCurveMaxPoints;
    for (int i = 0; i < kCurveMaxPoints; ++i)
        curve.points[i] = {0.9f - 0.01f * static_cast<float>(i / 2), static_cast<float>(i % 3) * 0.5f, i % 3};
    CurveTable table{};

    undula::testing::AllocationScope scope;
    normalize(curve);
    for (int id = 0; id < kCurveShapeCount; ++id) {
        const QNShaperCurve shape = shapeCurve(id);
        renderCurveTable(shape, table.data());
        table = renderCurveTable(shape);
    }
    renderCurveTable(curve, table.data());
    EXPECT_EQ(scope.count(), 0u);

    // Ties keep their order: the last pair, both at x = 0.9, was added as y = 0 then y = 0.5.
    for (int i = 1; i < curve.count; ++i)
        ASSERT_LE(curve.points[i - 1].x, curve.points[i].x) << i;
    EXPECT_EQ(curve.points[kCurveMaxPoints - 2].y, 0.0f);
    EXPECT_EQ(curve.points[kCurveMaxPoints - 1].y, 0.5f);
}

} // namespace
