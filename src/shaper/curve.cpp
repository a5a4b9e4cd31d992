/*
 * Builds, edits and samples a periodic gain curve made of points, where each point's shape governs
 * the segment that starts there. Factory curves and point insertion pass through normalize, whose
 * sorted, clamped output is what the table rendering relies on; removal and shape changes keep
 * that order by themselves and skip it. Rendering finds the segment under each table phase and
 * interpolates along it, joining the last point back to the first one cycle later. The C functions
 * take the curve by value, so edits land in a copy.
 */
#include "shaper/curve.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace quarnel::shaper {
namespace {

// Staying below 1 leaves the closing segment, which ends at x = 1, a length of at least about
// 0.0001.
constexpr float kMaxX = 0.9999f;
// New points keep clear of the first point, which always sits at 0.
constexpr float kMinNewX = 0.001f;

// Indexed by curve id, so the order must match the cases in shapeCurve: entry 3, "Gate", is case
// 3.
constexpr const char* kCurveNames[kCurveShapeCount] = {
    "Custom",        "Duck",    "Pump", "Gate",     "Tremolo", "Swell",
    "Reverse Swell", "Stutter", "Flat", "Saw Down", "Saw Up",  "Triangle",
};

// Does no bounds check: a list must not exceed kCurveMaxPoints. The zeroed count doubles as the
// write index.
QNShaperCurve makeCurve(std::initializer_list<QNShaperPoint> points) noexcept {
    QNShaperCurve curve{};
    for (const QNShaperPoint& p : points)
        curve.points[curve.count++] = p;
    return curve;
}

} // namespace

void normalize(QNShaperCurve& curve) noexcept {
    if (curve.count < 1) {
        curve.count = 1;
        curve.points[0] = {0.0f, 1.0f, Linear};
    } else if (curve.count > kCurveMaxPoints) {
        curve.count = kCurveMaxPoints;
    }
    for (int i = 0; i < curve.count; ++i) {
        QNShaperPoint& p = curve.points[i];
        // Replaced before the clamp, which would let a NaN through. An infinite x therefore lands
        // at 0, not at kMaxX.
        if (!std::isfinite(p.x)) p.x = 0.0f;
        if (!std::isfinite(p.y)) p.y = 1.0f;
        p.x = std::clamp(p.x, 0.0f, kMaxX);
        p.y = std::clamp(p.y, 0.0f, 1.0f);
        if (p.shape < Linear || p.shape > Hold) p.shape = Linear;
    }
    // Stable, so points sharing an x keep the order in which they were added. An insertion sort in place:
    // std::stable_sort may take a heap buffer, and this runs on the audio thread for factory shapes.
    for (int i = 1; i < curve.count; ++i) {
        const QNShaperPoint moving = curve.points[i];
        int j = i;
        for (; j > 0 && moving.x < curve.points[j - 1].x; --j)
            curve.points[j] = curve.points[j - 1];
        curve.points[j] = moving;
    }
    // Must follow the sort, so that the leftmost point is the one moved. Lowering the smallest x
    // cannot break the order.
    curve.points[0].x = 0.0f;
}

QNShaperCurve shapeCurve(int id) noexcept {
    QNShaperCurve curve;
    switch (id) {
    case 1:
        curve = makeCurve({{0.0f, 0.0f, Smooth}, {0.5f, 1.0f, Linear}, {0.96f, 1.0f, Linear}});
        break;
    case 2:
        curve = makeCurve({{0.0f, 0.3f, Smooth}, {0.62f, 1.0f, Smooth}, {0.9f, 1.0f, Smooth}});
        break;
    case 3:
        curve = makeCurve({{0.0f, 1.0f, Hold}, {0.5f, 0.0f, Hold}});
        break;
    case 4:
        curve = makeCurve({{0.0f, 1.0f, Smooth}, {0.5f, 0.0f, Smooth}});
        break;
    case 5:
        curve = makeCurve({{0.0f, 0.0f, Smooth}, {0.75f, 1.0f, Linear}, {0.97f, 1.0f, Linear}});
        break;
    case 6:
        curve = makeCurve(
            {{0.0f, 0.0f, Linear}, {0.5f, 0.1f, Linear}, {0.78f, 0.4f, Linear}, {0.97f, 1.0f, Linear}});
        break;
    case 7:
        curve = makeCurve({{0.0f, 1.0f, Hold},
                           {0.125f, 0.0f, Hold},
                           {0.25f, 1.0f, Hold},
                           {0.375f, 0.0f, Hold},
                           {0.5f, 1.0f, Hold},
                           {0.625f, 0.0f, Hold},
                           {0.75f, 1.0f, Hold},
                           {0.875f, 0.0f, Hold}});
        break;
    case 9:
        curve = makeCurve({{0.0f, 1.0f, Linear}, {0.97f, 0.0f, Linear}});
        break;
    case 10:
        curve = makeCurve({{0.0f, 0.0f, Linear}, {0.97f, 1.0f, Linear}});
        break;
    case 11:
        curve = makeCurve({{0.0f, 0.0f, Linear}, {0.5f, 1.0f, Linear}});
        break;
    default: // "Flat" and every id without a shape of its own
        curve = makeCurve({{0.0f, 1.0f, Linear}});
        break;
    }
    normalize(curve);
    return curve;
}

const char* curveName(int id) noexcept {
    return id >= 0 && id < kCurveShapeCount ? kCurveNames[id] : "";
}

void renderCurveTable(const QNShaperCurve& curve, float* table) noexcept {
    if (table == nullptr) return;
    const int n = std::min(curve.count, kCurveMaxPoints);
    if (n < 1) {
        std::fill(table, table + kCurveTableSize, 1.0f);
        return;
    }
    const QNShaperPoint* points = curve.points;
    for (int i = 0; i < kCurveTableSize; ++i) {
        // Exact, as the size is a power of two: entry 512 is phase 0.5, and the last entry stops
        // just short of 1.
        const float t = static_cast<float>(i) / static_cast<float>(kCurveTableSize);
        int j = 1;
        // Stops at the first point strictly after t. Of several points sharing an x the last one
        // starts the segment, which makes a vertical step: with points at 0, 0.5 and 0.5, phase
        // 0.5 starts from the third.
        while (j < n && !(t < points[j].x))
            ++j;
        QNShaperPoint start;
        float endX;
        float endY;
        if (j < n) {
            start = points[j - 1];
            endX = points[j].x;
            endY = points[j].y;
        } else {
            // The curve is periodic: the last segment runs to the first point one cycle later.
            start = points[n - 1];
            // Duck's last point (0.96, 1) thus heads for (1, 0), and phase 0.98 comes out at about
            // 0.5.
            endX = points[0].x + 1.0f;
            endY = points[0].y;
        }
        const float length = endX - start.x;
        // A segment too short to divide by safely takes its end value.
        const float f = length <= 1e-6f ? 1.0f : std::clamp((t - start.x) / length, 0.0f, 1.0f);
        float value;
        switch (start.shape) {
        case Hold:
            value = start.y;
            break;
        case Smooth:
            // Half a cosine wave, flat at both ends: Duck at phase 0.125 is a quarter into its
            // first segment and gives about 0.146, where a line would give 0.25.
            value = start.y + (endY - start.y) * (1.0f - std::cos(std::numbers::pi_v<float> * f)) * 0.5f;
            break;
        default:
            value = start.y + (endY - start.y) * f;
            break;
        }
        table[i] = value;
    }
}

CurveTable renderCurveTable(const QNShaperCurve& curve) noexcept {
    CurveTable table;
    renderCurveTable(curve, table.data());
    return table;
}

} // namespace quarnel::shaper

using namespace quarnel::shaper;

extern "C" {

QNShaperCurve QNShaperCurveWithPoint(QNShaperCurve curve, float x, float y) {
    // A full curve comes back as it was, without being normalised.
    if (curve.count >= kCurveMaxPoints) return curve;
    // With no points in use the new one becomes the first, so normalize moves it to x = 0 whatever
    // x was asked for.
    if (curve.count < 0) curve.count = 0;
    // A position that is not a number is neither below nor above the clamp's ends, so it stays what it
    // is: no point lies at or before it (the new segment is Linear) and normalisation puts it at 0.
    const float px = std::isnan(x) ? x : std::clamp(x, kMinNewX, kMaxX);
    const float py = std::isnan(y) ? 1.0f : std::clamp(y, 0.0f, 1.0f);
    int32_t shape = Linear;
    for (int i = 0; i < curve.count; ++i) {
        // The last match wins, which is the segment being split only while the points are sorted.
        if (curve.points[i].x <= px) shape = curve.points[i].shape;
    }
    curve.points[curve.count++] = {px, py, shape};
    normalize(curve);
    return curve;
}

// The segment before the removed point keeps its shape and now runs on to the next point.
QNShaperCurve QNShaperCurveWithoutPoint(QNShaperCurve curve, int index) {
    if (index < 1 || index >= curve.count || index >= kCurveMaxPoints) return curve;
    // The count comes from the caller and may exceed the array, so it is capped before it bounds
    // the copy.
    const int count = std::min(curve.count, kCurveMaxPoints);
    // The ranges overlap, which std::copy allows when moving toward the front. Removing index 1 of
    // 4 shifts points 2 and 3 down.
    std::copy(curve.points + index + 1, curve.points + count, curve.points + index);
    curve.count = count - 1;
    return curve;
}

QNShaperCurve QNShaperCurveWithSegmentShape(QNShaperCurve curve, int index, int shape) {
    if (index < 0 || index >= curve.count || index >= kCurveMaxPoints || shape < Linear || shape > Hold)
        return curve;
    curve.points[index].shape = shape;
    return curve;
}

int QNShaperCurvePointShape(QNShaperCurve curve, int index) {
    if (index < 0 || index >= curve.count || index >= kCurveMaxPoints) return Linear;
    return curve.points[index].shape;
}

const char* QNShaperCurveShapeName(unsigned index) {
    // Compared while still unsigned, so a huge index cannot turn negative in the cast.
    return index < static_cast<unsigned>(kCurveShapeCount) ? curveName(static_cast<int>(index)) : "";
}

const char* QNShaperSegmentShapeName(int shape) {
    switch (shape) {
    case Smooth:
        return "Smooth";
    case Hold:
        return "Hold";
    default:
        return "Linear";
    }
}

} // extern "C"
