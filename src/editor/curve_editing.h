#pragma once
// The rules by which the user edits the custom curve on the curve area: where points are drawn, how far a
// dragged point may travel, and what adding or deleting a point produces. The frame's pointer handling
// (shaper_panel.cpp) applies them; they are plain functions so each rule is checked on its own.

#include "editor/geometry.h"
#include "shaper/curve.h"

#include <cstdint>

namespace quarnel::editor {

// Closest a dragged point may come to either neighbour, as a fraction of the cycle.
inline constexpr float kNeighbourGap = 0.002f;
// Furthest right a last point may be dragged: the cycle ends at 1, where the first point repeats.
inline constexpr float kLastPointLimit = 0.9999f;

// Value of the curve at position t, with the last segment wrapping to the first point one cycle later.
// An empty curve is 1 everywhere. [any thread]
float curveValueAt(const QNShaperCurve& curve, float t);

// Where point (x, y) of the curve sits in the curve area r. [any thread]
inline float curveToScreenX(const Rect& r, float x) {
    return r.x + x * r.w;
}
inline float curveToScreenY(const Rect& r, float y) {
    return r.y + r.h - y * r.h;
}

// One drag step: moves point min(index, count − 1) to the pointer's curve position (px, py). The first
// point keeps x 0; any other point stays kNeighbourGap away from its neighbours (held at the left limit when
// they are too close for both) and the last one stops at kLastPointLimit. Nothing for an empty curve.
// [main thread]
void dragPointTo(QNShaperCurve& curve, int32_t index, float px, float py);

// The curve with point `index` removed, or false when that point may not go: the first point, the only
// point, or an index outside the curve. The result is not normalised. [any thread]
bool curveWithoutPoint(const QNShaperCurve& curve, int32_t index, QNShaperCurve& out);

// The curve with a new point at the pointer's curve position, normalised, or false when the curve is full.
// x is kept inside 0.001…0.999 so the new point never lands on the fixed first point; the new point takes
// the shape of the segment it splits, so that segment keeps its shape on both sides. [any thread]
bool curveWithAddedPoint(const QNShaperCurve& curve, float px, float py, QNShaperCurve& out);

// What the host's context menu finds under a content position (cx, cy): the index of the nearest point
// within `radius` (the later of two equally near points), −1 for the curve area widened by 8 units, else
// −2. outX, outY (optional) receive the curve position, clamped to the curve. [main thread]
int32_t hitCurve(const QNShaperCurve& curve, const Rect& r, float radius, float cx, float cy, float* outX,
                 float* outY);

// How far from a point's centre a label keeps: the largest drawn point (a dragged one) with its outline
// and a little air.
inline constexpr float kLabelClearance = 9.25f;

// The left edge at which a label box (x0…x1, y0…y1, content units) keeps clear of every point of the curve
// drawn in the area r: x0 itself when nothing is in the way, else moved right past the points in the way.
// [any thread]
float labelClearOfPoints(const QNShaperCurve& curve, const Rect& r, float x0, float y0, float x1, float y1);

} // namespace quarnel::editor
