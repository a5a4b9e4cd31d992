#pragma once

#include <cstddef>
#include <vector>

namespace quarnel::tools {

// Planar audio as the plug-in sees it: one float vector per channel, all of the same length.
struct AudioBuffer {
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;

    std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); } // [any thread]
    int channelCount() const { return static_cast<int>(channels.size()); }                // [any thread]

    // Largest absolute sample over all channels; 0 for an empty buffer.
    float peak() const; // [any thread]
    // Root mean square over all channels and frames; 0 for an empty buffer.
    double rms() const; // [any thread]
};

// A silent buffer of the given shape.
AudioBuffer makeSilence(double sampleRate, int channels, std::size_t frames); // [any thread]

} // namespace quarnel::tools
