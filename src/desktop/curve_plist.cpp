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

// A stored number read as a 32-bit float, rounded to nearest as the platform's number conversion reads
// it: from halfway between the largest float and 2^128 on it is an infinity, which normalisation then
// repairs like any other. Below that point it rounds to the largest float, spelled out so that no
// conversion meets a value outside the float range.
float toFloat(double v) noexcept {
    constexpr double kMax = std::numeric_limits<float>::max();
    constexpr double kRoundsToInfinity = 0x1.ffffffp127;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    if (std::isfinite(v) && std::fabs(v) > kMax) {
        if (std::fabs(v) >= kRoundsToInfinity) return v > 0 ? kInf : -kInf;
        return v > 0 ? static_cast<float>(kMax) : -static_cast<float>(kMax);
    }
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
