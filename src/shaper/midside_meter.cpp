#include "shaper/midside_meter.h"

#include <cmath>

namespace quarnel::shaper {

void raisePeak(std::atomic<float>& peak, float value) noexcept {
    if (!(value >= 0.0f) || !std::isfinite(value)) return;
    // Relaxed: the peak is an independent word; the compare-and-swap alone keeps a concurrent
    // exchange from swallowing a larger value.
    float current = peak.load(std::memory_order_relaxed);
    while (value > current && !peak.compare_exchange_weak(current, value, std::memory_order_relaxed,
                                                          std::memory_order_relaxed)) {
    }
}

} // namespace quarnel::shaper

namespace {

// Ignores a NaN sample; std::fmax would be a library call per sample.
inline float larger(float current, float magnitude) noexcept {
    return magnitude > current ? magnitude : current;
}

// One NaN sample would otherwise hold the smoothed level at NaN for good.
float smoothedLevel(float state, double sum, int frames, float gain, float a) noexcept {
    const double meanSquare = static_cast<double>(gain) * gain * sum / frames;
    if (!std::isfinite(meanSquare)) return state;
    return state + (static_cast<float>(meanSquare) - state) * a;
}

} // namespace

void KSTMidSideMeter::publish(const float* left, const float* right, int frames, double sampleRate,
                              float gain) noexcept {
    if (frames <= 0 || left == nullptr) return;
    float largestMid = 0.0f;
    float largestSide = 0.0f;
    double sumMid = 0.0;
    double sumSide = 0.0;
    if (right == nullptr) {
        for (int i = 0; i < frames; ++i) {
            const float mid = left[i];
            largestMid = larger(largestMid, std::fabs(mid));
            sumMid += static_cast<double>(mid) * mid;
        }
    } else {
        for (int i = 0; i < frames; ++i) {
            const float mid = (left[i] + right[i]) * 0.5f;
            const float side = (left[i] - right[i]) * 0.5f;
            largestMid = larger(largestMid, std::fabs(mid));
            largestSide = larger(largestSide, std::fabs(side));
            sumMid += static_cast<double>(mid) * mid;
            sumSide += static_cast<double>(side) * side;
        }
    }
    publishMeasured(largestMid, largestSide, sumMid, sumSide, frames, sampleRate, gain);
}

void KSTMidSideMeter::publishMeasured(float largestMid, float largestSide, double sumMid, double sumSide,
                                      int frames, double sampleRate, float gain) noexcept {
    if (frames <= 0) return;
    const double samples = sampleRate > 0.0 ? 0.3 * sampleRate : 14400.0;
    publishWithCoefficient(largestMid, largestSide, sumMid, sumSide, frames,
                           static_cast<float>(1.0 - std::exp(-frames / samples)), gain);
}

void KSTMidSideMeter::publishWithCoefficient(float largestMid, float largestSide, double sumMid,
                                             double sumSide, int frames, float a, float gain) noexcept {
    if (frames <= 0) return;
    stateMid = smoothedLevel(stateMid, sumMid, frames, gain, a);
    stateSide = smoothedLevel(stateSide, sumSide, frames, gain, a);
    // Relaxed: levels are independent words; a reader may see one block's mid with another's side.
    levelMid.store(stateMid, std::memory_order_relaxed);
    levelSide.store(stateSide, std::memory_order_relaxed);
    quarnel::shaper::raisePeak(peakMid, gain * largestMid);
    quarnel::shaper::raisePeak(peakSide, gain * largestSide);
}

float KSTMidSideMeter::takePeakMid() noexcept {
    // Relaxed: the exchange itself is what keeps a concurrent raise from being lost.
    return peakMid.exchange(0.0f, std::memory_order_relaxed);
}

float KSTMidSideMeter::takePeakSide() noexcept {
    // Relaxed: as takePeakMid.
    return peakSide.exchange(0.0f, std::memory_order_relaxed);
}
