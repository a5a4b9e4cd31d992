#pragma once

// The custom curve's entry in a saved state: "QuarnelCurve", an array of three numbers per point (x and y
// as 32-bit reals, the segment shape as an integer).

#include "platform/plist/plist.h"
#include "shaper/curve.h"

namespace quarnel::desktop {

inline constexpr const char* kCurveKey = "QuarnelCurve";

// [main thread] sets the curve's entry, replacing any that is there
void writeCurveEntry(platform::plist::Dictionary& dictionary, const QNShaperCurve& curve);

// [main thread] false when the entry is missing, is not an array or holds fewer than three elements; the
// curve read is not yet normalised. Triplets that are not all numbers are skipped, at most 64 points are
// taken, and an entry without a usable triplet reads as the flat curve.
bool readCurveEntry(const platform::plist::Dictionary& dictionary, QNShaperCurve& out);

} // namespace quarnel::desktop
