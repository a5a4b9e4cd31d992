#include "desktop/curve_plist.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace quarnel::desktop {
namespace {

namespace plist = platform::plist;

// Saved files come from anywhere; a shape number far outside the integer range must not be undefined
// behaviour on its way to being rejected by normalisation.
std::int32_t toShape(double v) noexcept {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(v);
}

// A double beyond the float range has no float to become; infinities and NaN pass through for
// normalisation to deal with.
float toFloat(double v) noexcept {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::isfinite(v) && std::fabs(v) > kMax)
        return v > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    return static_cast<float>(v);
}

} // namespace

void writeCurveEntry(plist::Dictionary& dictionary, const QNShaperCurve& curve) {
    plist::Array points;
    const int count = curve.count < 0 ? 0
                                      : (curve.count > QN_SHAPER_CURVE_MAX_POINTS ? QN_SHAPER_CURVE_MAX_POINTS
                                                                                  : curve.count);
    points.reserve(static_cast<std::size_t>(count) * 3);
    for (int i = 0; i < count; ++i) {
        const QNShaperPoint& p = curve.points[i];
        points.append(plist::Value::ofFloat(p.x));
        points.append(plist::Value::ofFloat(p.y));
        points.append(plist::Value::ofInteger(p.shape));
    }
    dictionary.set(kCurveKey, plist::Value(std::move(points)));
}

bool readCurveEntry(const plist::Dictionary& dictionary, QNShaperCurve& out) {
    const plist::Array* entries = dictionary.array(kCurveKey);
    if (entries == nullptr || entries->size() < 3) return false;
    QNShaperCurve curve{};
    for (std::size_t k = 0; 3 * k + 2 < entries->size() && curve.count < QN_SHAPER_CURVE_MAX_POINTS; ++k) {
        const std::optional<double> x = entries->at(3 * k)->number();
        const std::optional<double> y = entries->at(3 * k + 1)->number();
        const std::optional<double> shape = entries->at(3 * k + 2)->number();
        if (!x || !y || !shape) continue;
        curve.points[curve.count++] = {toFloat(*x), toFloat(*y), toShape(*shape)};
    }
    if (curve.count == 0) {
        curve.count = 1;
        curve.points[0] = {0.0f, 1.0f, 0};
    }
    out = curve;
    return true;
}

} // namespace quarnel::desktop
