/*
 * Measures the mid and side of a block and hands peaks and smoothed mean squares to a reader on
 * another thread. The samples are scanned once, the block length and rate then give a smoothing
 * coefficient, and the header's inline step updates levels and peaks. Taking a peak empties it, so
 * the next reading starts from zero.
 */
#include "shaper/midside_meter.h"

#include <cmath>

namespace quarnel::shaper {

// A failed exchange reloads seen, so the loop ends once the stored peak is at least value, and
// retries if a reader has just cleared it to 0.
void raisePeakAbove(std::atomic<float>& peak, float value, float seen) noexcept {
    // Relaxed: as raisePeak.
    while (value > seen &&
           !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed, std::memory_order_relaxed)) {
    }
}

} // namespace quarnel::shaper

namespace {

// Ignores a NaN sample; std::fmax would be a library call per sample.
inline float larger(float current, float magnitude) noexcept {
    // Operand order matters: a comparison with NaN is false, so current survives.
    return magnitude > current ? magnitude : current;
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
            // Halving keeps full scale at 1: left 1 and right -1 give mid 0 and side 1.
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
    // At 48000 Hz, 480 frames give 1 - exp(-480 / 14400), about 0.033; longer blocks weigh more,
    // so smoothing speed doesn't depend on block size.
    const double samples = sampleRate > 0.0 ? 0.3 * sampleRate : 14400.0;
    publishWithCoefficient(largestMid, largestSide, sumMid, sumSide, frames,
                           static_cast<float>(1.0 - std::exp(-frames / samples)), gain);
}

float KSTMidSideMeter::takePeakMid() noexcept {
    // Relaxed: the exchange itself is what keeps a concurrent raise from being lost.
    return peakMid.exchange(0.0f, std::memory_order_relaxed);
}

float KSTMidSideMeter::takePeakSide() noexcept {
    // Relaxed: as takePeakMid.
    return peakSide.exchange(0.0f, std::memory_order_relaxed);
}
