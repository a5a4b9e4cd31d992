/*
 * Evaluates the shaper curve and computes the results of dragging, adding, deleting and
 * hit-testing its points. The functions keep no state: the drag changes the curve in place, while
 * adding and deleting write a new curve to `out` and leave it untouched when they refuse.
 * Evaluation and dragging rely on points sorted by x, with the first at 0. Counts are limited to
 * the 64 points a curve can hold before any indexing.
 */
#include "editor/curve_editing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarnel::editor {

namespace {

float clampValue(float v, float lo, float hi) {
    if (!(v >= lo)) return lo; // NaN falls to the low end
    return std::min(v, hi);
}

} // namespace

float curveValueAt(const QNShaperCurve& curve, float t) {
    const int32_t count = std::min<int32_t>(curve.count, 64);
    if (count < 1) return 1.0f;
    // Starts on the wrapping segment, from the last point to the first one shifted by a whole
    // cycle; the loop replaces it when a later point lies beyond t. With points (0, 1) and (0.75,
    // 0), t = 0.875 stays on it and a linear shape gives 0.5.
    const QNShaperPoint* a = &curve.points[count - 1];
    float x1 = curve.points[0].x + 1.0f;
    float y1 = curve.points[0].y;
    for (int32_t k = 1; k < count; ++k) {
        if (curve.points[k].x > t) {
            a = &curve.points[k - 1];
            x1 = curve.points[k].x;
            y1 = curve.points[k].y;
            break;
        }
    }
    const float length = x1 - a->x;
    // A segment of almost no length counts as finished, which avoids dividing by zero.
    const float f = length > 0.000001f ? std::clamp((t - a->x) / length, 0.0f, 1.0f) : 1.0f;
    switch (a->shape) {
    case 2: // Hold
        return a->y;
    case 1: // Smooth
        return a->y + (y1 - a->y) * 0.5f * (1.0f - std::cos(std::numbers::pi_v<float> * f));
    default:
        return a->y + (y1 - a->y) * f;
    }
}

void dragPointTo(QNShaperCurve& curve, int32_t index, float px, float py) {
    const int32_t count = std::min<int32_t>(curve.count, 64);
    if (count < 1 || index < 0) return;
    const int32_t i = std::min(index, count - 1);
    float x = 0.0f;
    if (i > 0) {
        const float lo = curve.points[i - 1].x + kNeighbourGap;
        // Stopping short of both neighbours keeps the order, so `index` names the same point
        // throughout a drag.
        const float hi = i == count - 1 ? kLastPointLimit : curve.points[i + 1].x - kNeighbourGap;
        if (!(px >= lo))
            x = lo;
        else if (px > hi)
            x = std::max(hi, lo);
        else
            x = px;
    }
    curve.points[i].x = x;
    curve.points[i].y = clampValue(py, 0.0f, 1.0f);
}

bool curveWithoutPoint(const QNShaperCurve& curve, int32_t index, QNShaperCurve& out) {
    const int32_t count = std::min<int32_t>(curve.count, 64);
    if (index < 1 || count < 2 || index >= count) return false;
    out = curve;
    for (int32_t k = index; k + 1 < count; ++k)
        out.points[k] = out.points[k + 1];
    // Clears the slot freed by the shift, so no copy of the last point lingers beyond the count.
    out.points[count - 1] = QNShaperPoint{};
    out.count = count - 1;
    return true;
}

bool curveWithAddedPoint(const QNShaperCurve& curve, float px, float py, QNShaperCurve& out) {
    const int32_t count = std::max<int32_t>(curve.count, 0);
    if (count > 63) return false;
    out = curve;
    const float x = clampValue(px, 0.001f, 0.999f);
    int32_t shape = 0;
    // The last point at or left of x starts the segment being split: with points at 0 and 0.5, a
    // new one at 0.7 takes its shape from 0.5.
    for (int32_t k = 0; k < count; ++k)
        if (out.points[k].x <= x) shape = out.points[k].shape;
    // Appended whatever its x, so the array may be out of order until normalize has run.
    out.points[count] = QNShaperPoint{x, clampValue(py, 0.0f, 1.0f), shape};
    out.count = count + 1;
    quarnel::shaper::normalize(out);
    return true;
}

int32_t hitCurve(const QNShaperCurve& curve, const Rect& r, float radius, float cx, float cy, float* outX,
                 float* outY) {
    const int32_t count = std::clamp<int32_t>(curve.count, 0, 64);
    int32_t candidate = -1;
    float best = radius;
    for (int32_t i = 0; i < count; ++i) {
        const float dx = curveToScreenX(r, curve.points[i].x) - cx;
        const float dy = curveToScreenY(r, curve.points[i].y) - cy;
        const float d = std::sqrt(dx * dx + dy * dy);
        // "<=" lets a later point on the same spot win, as the context menu expects the top-most point.
        if (d <= best) {
            candidate = i;
            best = d;
        }
    }
    // The position is written for all three outcomes, before the return value is decided. A
    // rectangle without width or height gives 0 instead of a division by zero.
    if (outX) *outX = r.w > 0.0f ? clampValue((cx - r.x) / r.w, 0.0f, 0.9999f) : 0.0f;
    if (outY) *outY = r.h > 0.0f ? clampValue((r.bottom() - cy) / r.h, 0.0f, 1.0f) : 0.0f;
    if (candidate >= 0) return candidate;
    const bool inside =
        r.x - 8.0f <= cx && cx < r.right() + 8.0f && r.y - 8.0f <= cy && cy < r.bottom() + 8.0f;
    return inside ? -1 : -2;
}

float labelClearOfPoints(const QNShaperCurve& curve, const Rect& r, float x0, float y0, float x1, float y1) {
    const int32_t count = std::clamp<int32_t>(curve.count, 0, 64);
    const float width = x1 - x0;
    // Each pass moves the box past the points it touches; a point it reaches only after a move is caught
    // by the next pass, and the box only ever moves right, so count + 1 passes settle it.
    for (int32_t pass = 0; pass <= count; ++pass) {
        bool moved = false;
        for (int32_t i = 0; i < count; ++i) {
            const float cx = curveToScreenX(r, curve.points[i].x);
            const float cy = curveToScreenY(r, curve.points[i].y);
            if (!std::isfinite(cx) || !std::isfinite(cy)) continue;
            // (nx, ny) is the spot in the box nearest the point, so this measures the gap between
            // them. A box starting at 100 with a point inside it at 105 moves to 114.25, where the
            // strict comparison no longer counts it as touching.
            const float nx = clampValue(cx, x0, x0 + width);
            const float ny = clampValue(cy, y0, y1);
            if ((cx - nx) * (cx - nx) + (cy - ny) * (cy - ny) < kLabelClearance * kLabelClearance) {
                x0 = cx + kLabelClearance;
                moved = true;
            }
        }
        if (!moved) break;
    }
    return x0;
}

} // namespace quarnel::editor
