#pragma once

// A curve that comes back from the saved state must match point for point, to the bit: the state keeps
// real widths, so any difference is a fault, never rounding.

#include "shaper/curve.h"

#include <gtest/gtest.h>

namespace undula::testing {

inline void expectSameCurve(const QNShaperCurve& a, const QNShaperCurve& b) {
    ASSERT_EQ(a.count, b.count);
    for (int i = 0; i < a.count; ++i) {
        EXPECT_EQ(a.points[i].x, b.points[i].x) << i;
        EXPECT_EQ(a.points[i].y, b.points[i].y) << i;
        EXPECT_EQ(a.points[i].shape, b.points[i].shape) << i;
    }
}

} // namespace undula::testing
