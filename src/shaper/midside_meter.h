#pragma once

// Mid/side level meter shared between the audio thread (the only writer) and the UI thread (the reader,
// which takes the peaks by exchanging them with 0). Each field is an independent 32-bit word.

#include <atomic>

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
    void publishWithCoefficient(float largestMid, float largestSide, double sumMid, double sumSide,
                                int frames, float coefficient, float gain) noexcept;

    // [UI thread] the peaks since the previous call, cleared for the next one
    float takePeakMid() noexcept;
    // [UI thread]
    float takePeakSide() noexcept;
};

namespace quarnel::shaper {

// [audio thread] raises a peak shared with a reader that clears it by exchange; a larger value is never
// lost to a concurrent exchange. Non-finite values are ignored.
void raisePeak(std::atomic<float>& peak, float value) noexcept;

} // namespace quarnel::shaper
