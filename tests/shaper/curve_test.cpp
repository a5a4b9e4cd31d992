/*
 * Checks how curves are repaired, edited, named and rendered to 1024-entry tables. Curves come
 * from curveOf, which stores points as given, or from shapeCurve, which returns a factory shape by
 * id. normalize works in place, while the editing functions return a new curve, so the tests
 * compare the result with the curve they passed in. expectNormalised holds the rules that
 * repaired, edited and factory curves must all meet.
 */
#include "shaper/curve.h"

#include <cmath>
#include <gtest/gtest.h>
#include <initializer_list>
#include <limits>

namespace {

using namespace quarnel::shaper;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Keeps the points in the order given, without sorting or clamping, so a test can hand over
// damaged input. The list must fit the curve's 64 points, since nothing here checks the count.
QNShaperCurve curveOf(std::initializer_list<QNShaperPoint> points) {
    QNShaperCurve curve{};
    for (const QNShaperPoint& p : points)
        curve.points[curve.count++] = p;
    return curve;
}

// A failed ASSERT leaves only this helper, not the test that called it, so callers assert the
// count themselves before they index points. The count comes first because the loop relies on it.
// Neighbours may share an x, as ties are legal, but the first point must sit exactly at 0 and the
// last stays below the cycle end at 1.
void expectNormalised(const QNShaperCurve& c) {
    ASSERT_GE(c.count, 1);
    ASSERT_LE(c.count, 64);
    EXPECT_EQ(c.points[0].x, 0.0f);
    for (int i = 0; i < c.count; ++i) {
        EXPECT_GE(c.points[i].x, 0.0f);
        EXPECT_LE(c.points[i].x, 0.9999f);
        EXPECT_GE(c.points[i].y, 0.0f);
        EXPECT_LE(c.points[i].y, 1.0f);
        EXPECT_GE(c.points[i].shape, 0);
        EXPECT_LE(c.points[i].shape, 2);
        if (i > 0) {
            EXPECT_LE(c.points[i - 1].x, c.points[i].x);
        }
    }
}

TEST(CurveNormalize, RepairsCountsAndDamagedPoints) {
    // A curve without points becomes one linear point at full level, which plays as a flat 1.
    QNShaperCurve empty{};
    normalize(empty);
    ASSERT_EQ(empty.count, 1);
    EXPECT_EQ(empty.points[0].x, 0.0f);
    EXPECT_EQ(empty.points[0].y, 1.0f);
    EXPECT_EQ(empty.points[0].shape, Linear);

    QNShaperCurve negative{};
    negative.count = -5;
    normalize(negative);
    EXPECT_EQ(negative.count, 1);

    QNShaperCurve tooMany{};
    // The count claims more points than the array holds, so it must be cut to 64 before any point
    // is visited. The points are in order and in range already: the last, at 63/64 = 0.984, must
    // come through unmoved.
    tooMany.count = 70;
    for (int i = 0; i < 64; ++i)
        tooMany.points[i] = {i / 64.0f, 0.5f, Linear};
    normalize(tooMany);
    EXPECT_EQ(tooMany.count, 64);
    EXPECT_FLOAT_EQ(tooMany.points[63].x, 63 / 64.0f);

    // Not-a-number x lands at 0 and sorts ahead of every larger x; infinite y of either sign becomes 1.
    QNShaperCurve damaged = curveOf({{0.5f, 0.2f, Smooth},
                                     {kNaN, 0.3f, Hold},
                                     {0.25f, kInf, Linear},
                                     {0.75f, -kInf, 7},
                                     {-kInf, kNaN, -1},
                                     {3.0f, -2.0f, Smooth}});
    normalize(damaged);
    expectNormalised(damaged);
    ASSERT_EQ(damaged.count, 6);
    struct Expected {
        float x, y;
        int32_t shape;
    };
    // Both the not-a-number x and the minus infinite x end at 0, and the tie keeps their input
    // order, so y = 0.3 comes before y = 1. A y that is not a number also becomes 1, the finite -2
    // clamps to 0, x = 3 clamps to 0.9999, and the unknown shapes 7 and -1 turn into Linear.
    const Expected expected[] = {{0.0f, 0.3f, Hold},   {0.0f, 1.0f, Linear},  {0.25f, 1.0f, Linear},
                                 {0.5f, 0.2f, Smooth}, {0.75f, 1.0f, Linear}, {0.9999f, 0.0f, Smooth}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(damaged.points[i].x, expected[i].x);
        EXPECT_FLOAT_EQ(damaged.points[i].y, expected[i].y);
        EXPECT_EQ(damaged.points[i].shape, expected[i].shape);
    }
}

TEST(CurveNormalize, SortIsStableAndTheFirstPointMovesToZero) {
    // Each y is unique and so identifies its point after sorting. The two at x = 0.3 must stay in
    // the order 0.2, 0.3, and the point from x = 0.2 comes first and is moved to 0.
    QNShaperCurve c =
        curveOf({{0.6f, 0.1f, Linear}, {0.3f, 0.2f, Linear}, {0.3f, 0.3f, Hold}, {0.2f, 0.4f, Linear}});
    normalize(c);
    EXPECT_EQ(c.points[0].x, 0.0f) << "the earliest point is pulled to the cycle start";
    EXPECT_FLOAT_EQ(c.points[0].y, 0.4f);
    EXPECT_FLOAT_EQ(c.points[1].y, 0.2f);
    EXPECT_FLOAT_EQ(c.points[2].y, 0.3f);
    EXPECT_FLOAT_EQ(c.points[3].y, 0.1f);
}

TEST(CurveEditing, WithPointClampsInheritsTheSplitSegmentAndRespectsCapacity) {
    struct Case {
        const char* what;
        QNShaperCurve curve;
        float x, y;
        float expectX, expectY;
        int32_t expectShape;
    };
    const Case cases[] = {
        {"at 0 moves clear of the first point", shapeCurve(8), 0.0f, 0.5f, 0.001f, 0.5f, Linear},
        {"beyond the cycle end", shapeCurve(8), 2.0f, 0.5f, 0.9999f, 0.5f, Linear},
        {"y clamped", shapeCurve(8), 0.5f, 5.0f, 0.5f, 1.0f, Linear},
        {"splits a held segment", shapeCurve(3), 0.25f, 0.5f, 0.25f, 0.5f, Hold},
        {"splits a smooth segment", shapeCurve(4), 0.7f, 0.2f, 0.7f, 0.2f, Smooth},
        {"splits the first segment of Duck", shapeCurve(1), 0.2f, 0.3f, 0.2f, 0.3f, Smooth},
        {"splits the second segment of Duck", shapeCurve(1), 0.6f, 0.3f, 0.6f, 0.3f, Linear},
        // No point lies at or before a position that is not a number; normalisation makes it 0.
        {"x not a number on Gate", shapeCurve(3), std::nanf(""), 0.5f, 0.0f, 0.5f, Linear},
        {"x not a number on Duck", shapeCurve(1), std::nanf(""), 0.3f, 0.0f, 0.3f, Linear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QNShaperCurve before = c.curve;
        const QNShaperCurve after = QNShaperCurveWithPoint(c.curve, c.x, c.y);
        expectNormalised(after);
        ASSERT_EQ(after.count, before.count + 1);
        bool found = false;
        // Starts at 1 because an added point never takes the first place: even one that ends at x
        // = 0 ties with the existing first point and sorts behind it.
        for (int i = 1; i < after.count; ++i) {
            const QNShaperPoint& p = after.points[i];
            if (p.x == c.expectX && p.y == c.expectY) {
                found = true;
                EXPECT_EQ(p.shape, c.expectShape);
            }
        }
        EXPECT_TRUE(found);
    }

    // A new point at the x of an existing one sorts after it.
    const QNShaperCurve gate = shapeCurve(3);
    const QNShaperCurve twin = QNShaperCurveWithPoint(gate, 0.5f, 0.7f);
    ASSERT_EQ(twin.count, 3);
    EXPECT_FLOAT_EQ(twin.points[1].y, 0.0f);
    EXPECT_FLOAT_EQ(twin.points[2].y, 0.7f);

    QNShaperCurve full{};
    full.count = 64;
    for (int i = 0; i < 64; ++i)
        full.points[i] = {i / 64.0f, 0.5f, Linear};
    // A full curve comes back as it was. The new point's y of 0.1 differs from the 0.5 of all the
    // others, so a point that had been overwritten would show.
    const QNShaperCurve unchanged = QNShaperCurveWithPoint(full, 0.5f, 0.1f);
    EXPECT_EQ(unchanged.count, 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(unchanged.points[i].y, 0.5f);
}

TEST(CurveEditing, WithoutPointNeverRemovesTheFirstAndIgnoresBadIndices) {
    // Stutter has eight points, so only indices 1 to 7 can be removed. Index 8 is the first past
    // the end, and 64 lies beyond the storage as well.
    const QNShaperCurve stutter = shapeCurve(7);
    for (int index : {0, -1, 8, 9, 64, 1000}) {
        SCOPED_TRACE(index);
        const QNShaperCurve same = QNShaperCurveWithoutPoint(stutter, index);
        EXPECT_EQ(same.count, stutter.count);
    }
    // The points lie an eighth apart, so this takes out x = 0.375, and 0.5 moves down from index 4
    // to 3.
    const QNShaperCurve removed = QNShaperCurveWithoutPoint(stutter, 3);
    ASSERT_EQ(removed.count, 7);
    EXPECT_FLOAT_EQ(removed.points[2].x, 0.25f);
    EXPECT_FLOAT_EQ(removed.points[3].x, 0.5f) << "points behind the removed one keep their order";
    EXPECT_FLOAT_EQ(removed.points[6].x, 0.875f);

    // Gate has two points. Once the second is gone, index 1 is out of range and the last remaining
    // point stays.
    const QNShaperCurve one = QNShaperCurveWithoutPoint(shapeCurve(3), 1);
    EXPECT_EQ(one.count, 1);
    EXPECT_EQ(QNShaperCurveWithoutPoint(one, 1).count, 1);
}

TEST(CurveEditing, SegmentShapesAreSetAndReadOnlyForValidInput) {
    const QNShaperCurve duck = shapeCurve(1);
    struct Case {
        int index, shape;
        bool changes;
    };
    // Duck's shapes are Smooth, Linear, Linear, so both valid edits really change a value. The
    // others fail on a shape outside 0 to 2 or on an index outside the three points, and must
    // leave every shape alone.
    const Case cases[] = {{0, Hold, true}, {2, Smooth, true}, {1, 3, false},
                          {1, -1, false},  {-1, Hold, false}, {3, Hold, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << "/" << c.shape);
        const QNShaperCurve edited = QNShaperCurveWithSegmentShape(duck, c.index, c.shape);
        for (int i = 0; i < duck.count; ++i) {
            const int32_t expected = (c.changes && i == c.index) ? c.shape : duck.points[i].shape;
            EXPECT_EQ(QNShaperCurvePointShape(edited, i), expected);
        }
    }
    EXPECT_EQ(QNShaperCurvePointShape(duck, -1), Linear);
    EXPECT_EQ(QNShaperCurvePointShape(duck, 3), Linear);
    EXPECT_EQ(QNShaperCurvePointShape(shapeCurve(3), 1), Hold);
}

TEST(CurveNames, ListAndSegmentNames) {
    const char* names[] = {"Custom",        "Duck",    "Pump", "Gate",     "Tremolo", "Swell",
                           "Reverse Swell", "Stutter", "Flat", "Saw Down", "Saw Up",  "Triangle"};
    for (unsigned i = 0; i < 12; ++i) {
        EXPECT_STREQ(QNShaperCurveShapeName(i), names[i]);
        EXPECT_STREQ(curveName(static_cast<int>(i)), names[i]);
    }
    // Ids outside the list give an empty string, not a null pointer, so the result can be compared
    // or printed directly.
    EXPECT_STREQ(QNShaperCurveShapeName(12), "");
    EXPECT_STREQ(curveName(-1), "");
    struct Case {
        int shape;
        const char* name;
    };
    // Unknown segment shapes are named Linear, matching what normalisation turns them into.
    for (const Case& c :
         {Case{0, "Linear"}, Case{1, "Smooth"}, Case{2, "Hold"}, Case{7, "Linear"}, Case{-1, "Linear"}}) {
        EXPECT_STREQ(QNShaperSegmentShapeName(c.shape), c.name);
    }
}

TEST(FactoryShapes, AreNormalisedAndUnknownIdsAreFlat) {
    const int counts[12] = {1, 3, 3, 2, 2, 3, 4, 8, 1, 2, 2, 2};
    for (int id = 0; id < 12; ++id) {
        SCOPED_TRACE(id);
        const QNShaperCurve c = shapeCurve(id);
        expectNormalised(c);
        EXPECT_EQ(c.count, counts[id]);
        // Entries behind the count must be zero, so no stale points travel along with a factory
        // curve.
        for (int i = c.count; i < 64; ++i) {
            EXPECT_EQ(c.points[i].x, 0.0f);
            EXPECT_EQ(c.points[i].y, 0.0f);
            EXPECT_EQ(c.points[i].shape, 0);
        }
    }
    for (int id : {0, 12, -3, 1000}) {
        const QNShaperCurve c = shapeCurve(id);
        ASSERT_EQ(c.count, 1);
        EXPECT_EQ(c.points[0].y, 1.0f);
    }
}

// Tables at the indices where each shape's character shows: edges, plateaus and the wrap.
TEST(CurveTable, FactoryShapesAtKeyIndices) {
    // Entry i stands for position i / 1024: 512 is the middle of the cycle, and 983 is 0.95996,
    // the last entry before Duck starts to fall at 0.96. After its last point a curve heads back
    // to the first one, which is why Triangle reads 0.5 at 768.
    struct Case {
        int id;
        int index;
        float value;
    };
    const float duckEase = 0.5f * (1.0f - std::cos(3.14159265f * 0.5f)); // halfway up the first ease
    const Case cases[] = {
        {8, 0, 1.0f},   {8, 1023, 1.0f}, {3, 0, 1.0f},    {3, 511, 1.0f},  {3, 512, 0.0f}, {3, 1023, 0.0f},
        {11, 0, 0.0f},  {11, 256, 0.5f}, {11, 512, 1.0f}, {11, 768, 0.5f}, {1, 0, 0.0f},   {1, 256, duckEase},
        {1, 512, 1.0f}, {1, 983, 1.0f},  {4, 0, 1.0f},    {4, 256, 0.5f},  {4, 512, 0.0f}, {4, 768, 0.5f},
        {7, 127, 1.0f}, {7, 128, 0.0f},  {7, 256, 1.0f},  {7, 1023, 0.0f}, {9, 0, 1.0f},   {10, 0, 0.0f},
        {6, 512, 0.1f}, {2, 0, 0.3f},    {5, 0, 0.0f},    {5, 800, 1.0f},
    };
    const CurveTable tables[12] = {
        renderCurveTable(shapeCurve(0)), renderCurveTable(shapeCurve(1)),  renderCurveTable(shapeCurve(2)),
        renderCurveTable(shapeCurve(3)), renderCurveTable(shapeCurve(4)),  renderCurveTable(shapeCurve(5)),
        renderCurveTable(shapeCurve(6)), renderCurveTable(shapeCurve(7)),  renderCurveTable(shapeCurve(8)),
        renderCurveTable(shapeCurve(9)), renderCurveTable(shapeCurve(10)), renderCurveTable(shapeCurve(11))};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << curveName(c.id) << " [" << c.index << "]");
        EXPECT_NEAR(tables[c.id][c.index], c.value, 1e-5f);
    }
    // "Duck" falls linearly over its last 4 %: the entry halfway through that fall is about halfway down.
    const float t = 1003.0f / 1024.0f;
    // Position 1003/1024 is 0.9795, so the fall is 0.0195 / 0.04 = 0.487 done and the value is
    // about 0.513. Dividing by so short a length magnifies rounding 25 times, hence the wider
    // tolerance.
    EXPECT_NEAR(tables[1][1003], 1.0f - (t - 0.96f) / 0.04f, 1e-4f);
    for (float v : tables[0])
        EXPECT_EQ(v, 1.0f);
}

TEST(CurveTable, ZeroLengthSegmentJumpsAndEmptyCurvesAreFlat) {
    // Two points at 0.5: the segment between them has no length, so the curve jumps to the second value.
    const QNShaperCurve jump = curveOf({{0.0f, 0.0f, Linear}, {0.5f, 1.0f, Linear}, {0.5f, 0.2f, Linear}});
    // Entry 511 is 511/512 of the way up the first segment, and entry 512 falls exactly on both
    // points at 0.5, where the later one wins.
    const CurveTable table = renderCurveTable(jump);
    EXPECT_NEAR(table[511], 511.0f / 512.0f, 1e-5f);
    EXPECT_NEAR(table[512], 0.2f, 1e-6f);

    QNShaperCurve none{};
    for (float v : renderCurveTable(none))
        EXPECT_EQ(v, 1.0f);
    renderCurveTable(shapeCurve(1), nullptr); // must not crash
}

} // namespace
