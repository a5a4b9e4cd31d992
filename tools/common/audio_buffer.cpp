/*
 * Builds silent buffers and measures loudness by walking the channel vectors directly.
 */
#include "common/audio_buffer.h"

#include <cmath>

namespace quarnel::tools {

float AudioBuffer::peak() const {
    float best = 0.0f;
    // std::fmax returns the other operand when one is NaN, so a NaN sample is passed over instead
    // of becoming the peak.
    for (const auto& channel : channels)
        for (float sample : channel)
            best = std::fmax(best, std::fabs(sample));
    return best;
}

double AudioBuffer::rms() const {
    double sum = 0.0;
    std::size_t count = 0;
    for (const auto& channel : channels) {
        for (float sample : channel)
            sum += static_cast<double>(sample) * sample;
        count += channel.size();
    }
    return count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count));
}

AudioBuffer makeSilence(double sampleRate, int channels, std::size_t frames) {
    AudioBuffer buffer;
    buffer.sampleRate = sampleRate;
    // A negative count is clamped first; cast straight to size_t it would become a huge size.
    buffer.channels.assign(static_cast<std::size_t>(channels > 0 ? channels : 0), std::vector<float>(frames));
    return buffer;
}

} // namespace quarnel::tools
