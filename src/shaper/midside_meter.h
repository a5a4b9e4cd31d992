#pragma once

// Mid/side level meter shared between the audio thread (the only writer) and the UI thread (the reader,
// which takes the peaks by exchanging them with 0). Each field is an independent 32-bit word.

#include <atomic>
#include <cmath>

struct KSTMidSideMeter {
    std::atomic<float> peakMid{0.0f};   // largest |mid| since the last reading
    std::atomic<float> peakSide{0.0f};  // largest |side| since the last reading
    std::atomic<float> levelMid{0.0f};  // published mean square of mid
    std::atomic<float> levelSide{0.0f}; // published mean square of side
    float stateMid = 0.0f;              // audio thread only
    float stateSide = 0.0f;             // audio thread only

    // [audio thread] measures one block; right may be null (mono: mid = left, side = 0)
    void publish(const float* left, const float* right, int frames, double sampleRate, float gain) noexcept;
    // [audio thread] the same from a block already measured by the caller: the largest |mid| and |side|
    // and the sums of their squares
    void publishMeasured(float largestMid, float largestSide, double sumMid, double sumSide, int frames,
                         double sampleRate, float gain) noexcept;
    // [audio thread] the same with the smoothing coefficient 1 - exp(-frames / (0.3 s * rate)) already
    // worked out, for a caller that measures blocks of one length many times over
    inline void publishWithCoefficient(float largestMid, float largestSide, double sumMid, double sumSide,
                                       int frames, float coefficient, float gain) noexcept;

    // [UI thread] the peaks since the previous call, cleared for the next one
    float takePeakMid() noexcept;
    // [UI thread]
    float takePeakSide() noexcept;
};

namespace quarnel::shaper {

// The compare-and-swap of raisePeak, for a value known to lie above the peak as last seen.
void raisePeakAbove(std::atomic<float>& peak, float value, float seen) noexcept;

// [audio thread] raises a peak shared with a reader that clears it by exchange; a larger value is never
// lost to a concurrent exchange. Non-finite values are ignored. Inline: most blocks find the peak higher
// already and only look.
inline void raisePeak(std::atomic<float>& peak, float value) noexcept {
    if (!(value >= 0.0f) || !std::isfinite(value)) return;
    // Relaxed: the peak is an independent word; the compare-and-swap alone keeps a concurrent exchange
    // from swallowing a larger value.
    const float current = peak.load(std::memory_order_relaxed);
    if (value > current) raisePeakAbove(peak, value, current);
}

// One NaN sample would otherwise hold a smoothed level at NaN for good.
inline float smoothedLevel(float state, double sum, int frames, float gain, float a) noexcept {
    const double meanSquare = static_cast<double>(gain) * gain * sum / frames;
    if (!std::isfinite(meanSquare)) return state;
    return state + (static_cast<float>(meanSquare) - state) * a;
}

} // namespace quarnel::shaper

// Inline: the kernel publishes two meters every block it measures.
inline void KSTMidSideMeter::publishWithCoefficient(float largestMid, float largestSide, double sumMid,
                                                    double sumSide, int frames, float a,
                                                    float gain) noexcept {
    if (frames <= 0) return;
    stateMid = quarnel::shaper::smoothedLevel(stateMid, sumMid, frames, gain, a);
    stateSide = quarnel::shaper::smoothedLevel(stateSide, sumSide, frames, gain, a);
    // Relaxed: levels are independent words; a reader may see one block's mid with another's side.
    levelMid.store(stateMid, std::memory_order_relaxed);
    levelSide.store(stateSide, std::memory_order_relaxed);
    quarnel::shaper::raisePeak(peakMid, gain * largestMid);
    quarnel::shaper::raisePeak(peakSide, gain * largestSide);
}
