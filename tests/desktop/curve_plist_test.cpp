/*
 * Checks how a custom curve is stored in a property list as a flat array of x, y, shape triplets,
 * and how it is read back. Some tests call readCurveEntry directly and see the raw converted
 * numbers, infinities included. Others go through ShaperEffect::readExtraState and look at
 * customCurve, where the points come out normalised and sorted. Most inputs are arrays of numbers
 * placed under the curve key by small helpers.
 */
#include "curve_checks.h"
#include "desktop/curve_plist.h"
#include "desktop/shaper_effect.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace quarnel::desktop {
namespace {

namespace plist = platform::plist;

plist::Dictionary withCurve(plist::Array entries) {
    plist::Dictionary d;
    d.set(kCurveKey, plist::Value(std::move(entries)));
    return d;
}

// Shapes passed this way are stored as reals, whereas writeCurveEntry stores integers; the reader
// has to accept both.
plist::Array numbers(std::initializer_list<double> values) {
    plist::Array a;
    for (double v : values)
        a.append(plist::Value::ofDouble(v));
    return a;
}

// The x values ascend and all fields are already in range, so normalisation leaves this curve
// unchanged and it can be compared exactly after a round trip. Each shape from 0 to 2 occurs once.
QNShaperCurve sample() {
    QNShaperCurve curve{};
    curve.count = 3;
    curve.points[0] = {0.0f, 0.2f, 1};
    curve.points[1] = {0.3f, 0.9f, 2};
    curve.points[2] = {0.8f, 0.4f, 0};
    return curve;
}

TEST(CurveEntry, WritesThreeNumbersPerPointWithTheirWidths) {
    plist::Dictionary d;
    writeCurveEntry(d, sample());
    // The key is spelled out rather than taken from kCurveKey, so renaming the constant's text
    // fails here instead of silently orphaning saved curves.
    const plist::Array* a = d.array("QuarnelCurve");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->size(), 9u);
    // With three entries per point, index 4 is the second point's y and index 5 its shape.
    ASSERT_NE(a->at(4)->real(), nullptr);
    EXPECT_TRUE(a->at(4)->real()->single) << "y is a 32-bit real";
    EXPECT_EQ(a->at(4)->real()->value, static_cast<double>(0.9f));
    EXPECT_EQ(a->at(5)->integer(), 2) << "the shape is an integer";

    // Through the binary form and back, the effect restores the same curve.
    const auto parsed = plist::fromBinary(plist::toBinary(plist::Value(d)));
    ASSERT_TRUE(parsed && parsed->dictionary());
    ShaperEffect effect;
    effect.readExtraState(parsed->dictionary(), false);
    undula::testing::expectSameCurve(effect.customCurve(), sample());
}

TEST(CurveEntry, ReadingRules) {
    struct Case {
        const char* what;
        plist::Dictionary dictionary;
        bool read;
        int count;
    };
    // Nine entries whose middle triplet starts with a string. Only that triplet is dropped,
    // leaving two points.
    plist::Array mixed = numbers({0, 0.5, 1});
    mixed.append(plist::Value("x"));
    mixed.append(plist::Value::ofDouble(0.5));
    mixed.append(plist::Value::ofInteger(2));
    for (double v : {0.7, 0.1, 0.0})
        mixed.append(plist::Value::ofDouble(v));
    plist::Array many;
    for (int i = 0; i < 300; ++i) {
        many.append(plist::Value::ofDouble(i / 300.0));
        many.append(plist::Value::ofDouble(0.5));
        many.append(plist::Value::ofInteger(0));
    }
    // One whole triplet without a usable number. Unlike an array shorter than a triplet, it still
    // counts as read and gives a single point.
    plist::Array strings;
    for (int i = 0; i < 3; ++i)
        strings.append(plist::Value("no"));
    plist::Dictionary notArray;
    notArray.setFloat(kCurveKey, 1.0f);
    plist::Array integers;
    for (int v : {0, 1, 1})
        integers.append(plist::Value::ofInteger(v));

    // Only whole triplets count: eight numbers make two points and the trailing 0.9 and 0.1 are
    // ignored, while two numbers make none and the read fails.
    Case cases[] = {
        {"no entry", plist::Dictionary{}, false, 0},
        {"not an array", notArray, false, 0},
        {"two numbers", withCurve(numbers({0.0, 1.0})), false, 0},
        {"eight numbers: two points", withCurve(numbers({0, 1, 0, 0.5, 0.5, 1, 0.9, 0.1})), true, 2},
        {"a string in the middle triplet", withCurve(mixed), true, 2},
        {"300 triplets: the first 64", withCurve(many), true, 64},
        {"no usable triplet: flat", withCurve(strings), true, 1},
        {"integers are numbers too", withCurve(integers), true, 1},
    };
    for (Case& c : cases) {
        QNShaperCurve curve{};
        EXPECT_EQ(readCurveEntry(c.dictionary, curve), c.read) << c.what;
        // The count is compared only after a successful read; a refused entry makes no promise
        // here about the curve.
        if (c.read) {
            EXPECT_EQ(curve.count, c.count) << c.what;
        }
    }
}

TEST(CurveEntry, HostileNumbersAreNormalisedAway) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // The triplets are (0.1, 1e300, 1e300), (0.5, -inf, -1e12) and (NaN, 0.3, 1), so x, y and
    // shape each get a value outside their range. No point may be dropped for it, hence the count
    // of 3.
    plist::Dictionary d = withCurve(numbers({0.1, 1e300, 1e300, 0.5, -kInf, -1e12, std::nan(""), 0.3, 1}));
    ShaperEffect effect;
    effect.readExtraState(&d, false);
    const QNShaperCurve c = effect.customCurve();
    ASSERT_EQ(c.count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(c.points[i].x, 0.0f);
        // The upper bound for x stays below 1, unlike the one for y.
        EXPECT_LE(c.points[i].x, 0.9999f);
        EXPECT_GE(c.points[i].y, 0.0f);
        EXPECT_LE(c.points[i].y, 1.0f);
        EXPECT_GE(c.points[i].shape, 0);
        EXPECT_LE(c.points[i].shape, 2);
    }
}

// Stored numbers are read as 32-bit floats are: rounded to nearest, so far beyond the float range an x is
// an infinity, which normalisation makes 0, and a y an infinity, which it makes 1.
TEST(CurveEntry, NumbersBeyondTheFloatRangeReadAsInfinities) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kMax = std::numeric_limits<float>::max();
    const struct {
        double stored;
        float read;
    } cases[] = {
        {1e300, kInf},
        {-1e300, -kInf},
        {0x1.ffffffp127, kInf},  // halfway to 2^128 rounds up
        {0x1.fffffe8p127, kMax}, // short of halfway rounds down to the largest float
        {-0x1.fffffe8p127, -kMax},
        {static_cast<double>(kMax), kMax},
        {1e-300, 0.0f},
    };
    for (const auto& c : cases) {
        QNShaperCurve curve{};
        // The stored value is placed as the first point's y and the second point's x. Nothing is
        // normalised or sorted at this level, so both can be compared with the plain float
        // conversion.
        ASSERT_TRUE(readCurveEntry(withCurve(numbers({0.5, c.stored, 0, c.stored, 0.5, 0})), curve));
        ASSERT_EQ(curve.count, 2);
        EXPECT_EQ(curve.points[0].y, c.read) << c.stored;
        EXPECT_EQ(curve.points[1].x, c.read) << c.stored;
    }

    // The middle point's x becomes 0 and its y becomes 1, so the sorted x values are 0, 0, 0.5,
    // with the original first point still in front.
    plist::Dictionary d = withCurve(numbers({0.0, 0.2, 0, 1e300, 1e300, 1, 0.5, 0.7, 2}));
    ShaperEffect effect;
    effect.readExtraState(&d, false);
    const QNShaperCurve c = effect.customCurve();
    ASSERT_EQ(c.count, 3);
    EXPECT_EQ(c.points[1].x, 0.0f) << "x +inf is normalised to 0 and sorts after the point already there";
    EXPECT_EQ(c.points[1].y, 1.0f);
    EXPECT_EQ(c.points[2].x, 0.5f);
}

TEST(CurveEntry, RestoringLeavesTheCurveParameterAndEditsAlone) {
    ShaperEffect effect;
    // Parameter 8 selects the curve, and 4 is a value other than 0, the custom one. Restoring the
    // points must not switch the selection.
    effect.setValue(8, 4);
    plist::Dictionary d;
    writeCurveEntry(d, sample());
    effect.readExtraState(&d, true);
    EXPECT_EQ(effect.value(8), 4.0f);
    EXPECT_EQ(effect.customCurve().count, 3);
    // A restored curve must not surface as a pending parameter edit.
    ParamValues edits;
    effect.takeEdits(edits);
    EXPECT_TRUE(edits.empty());

    plist::Dictionary empty;
    effect.readExtraState(&empty, false);
    EXPECT_EQ(effect.customCurve().count, 3) << "a state without the entry keeps the curve";
    // Null dictionaries must be tolerated in both directions. The nine numbers written below show
    // that the three points survived these calls.
    effect.readExtraState(nullptr, false);
    effect.writeExtraState(nullptr);

    plist::Dictionary written;
    effect.writeExtraState(&written);
    ASSERT_NE(written.array(kCurveKey), nullptr);
    EXPECT_EQ(written.array(kCurveKey)->size(), 9u);
}

} // namespace
} // namespace quarnel::desktop
