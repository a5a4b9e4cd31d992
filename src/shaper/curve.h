#pragma once

// The gain curve over one cycle: up to 64 points joined by held, linear or eased segments, the editing
// operations the editor and the context menu use, the factory shapes and the rendering into the
// 1024-entry table the kernel reads. Curves travel by value and nothing here allocates or shares state,
// so every function may run on any thread.

#include <stdint.h>

#define QN_SHAPER_CURVE_MAX_POINTS 64
#define QN_SHAPER_CURVE_TABLE_SIZE 1024

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QNShaperPoint {
    float x;       // position within the cycle, 0 to 0.9999
    float y;       // 0 pulls the gain fully down, 1 leaves it alone
    int32_t shape; // SegmentShape of the segment from this point to the next
} QNShaperPoint;

typedef struct QNShaperCurve {
    int32_t count; // points in use, 1-64; entries from count on are ignored
    QNShaperPoint points[QN_SHAPER_CURVE_MAX_POINTS];
} QNShaperCurve;

// Each returns an edited copy and leaves its argument alone; invalid indices and shapes return the copy
// unchanged.

// [any thread] adds a point, clamped into 0.001-0.9999; it takes the shape of the segment it splits
QNShaperCurve QNShaperCurveWithPoint(QNShaperCurve curve, float x, float y);
// [any thread] removes a point; the first point always stays
QNShaperCurve QNShaperCurveWithoutPoint(QNShaperCurve curve, int index);
// [any thread] sets the shape (0-2) of the segment that starts at that point
QNShaperCurve QNShaperCurveWithSegmentShape(QNShaperCurve curve, int index, int shape);
// [any thread] the segment shape at that point, 0 outside the points in use
int QNShaperCurvePointShape(QNShaperCurve curve, int index);
// [any thread] "Custom" and the eleven factory names for 0-11, "" beyond
const char* QNShaperCurveShapeName(unsigned index);
// [any thread] "Smooth" for 1, "Hold" for 2, "Linear" for anything else
const char* QNShaperSegmentShapeName(int shape);

#ifdef __cplusplus
} // extern "C"

#include <array>

namespace quarnel::shaper {

enum SegmentShape : int32_t {
    Linear = 0,
    Smooth = 1,
    Hold = 2,
};

inline constexpr int kCurveMaxPoints = QN_SHAPER_CURVE_MAX_POINTS;
inline constexpr int kCurveTableSize = QN_SHAPER_CURVE_TABLE_SIZE;
inline constexpr int kCurveShapeCount = 12; // "Custom" and the eleven factory shapes

using CurveTable = std::array<float, kCurveTableSize>;

// [any thread] the factory shape with that curve-list id (1-11), normalised; any other id gives the
// flat curve
QNShaperCurve shapeCurve(int id) noexcept;

// [any thread] restores the invariants: 1-64 points, finite and clamped coordinates, known shapes,
// sorted by x (stable), the first point at x = 0
void normalize(QNShaperCurve& curve) noexcept;

// [any thread] the curve-list names for 0-11, "" for any other id
const char* curveName(int id) noexcept;

// [any thread] entry i is the curve's value at phase i / 1024; expects a normalised curve
void renderCurveTable(const QNShaperCurve& curve, float* table) noexcept;
// [any thread]
CurveTable renderCurveTable(const QNShaperCurve& curve) noexcept;

} // namespace quarnel::shaper
#endif
