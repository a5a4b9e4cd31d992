#pragma once

#include "common/audio_buffer.h"

namespace quarnel::tools {

// The built-in demo: a sustained stereo pad over a four-on-the-floor kick, so that any volume shape is
// heard at once. Eight bars of 4/4 at 120 BPM unless told otherwise.
struct DemoSettings {
    double sampleRate = 48000.0;
    double tempo = 120.0;
    int bars = 8;
    int beatsPerBar = 4;
};

// Frames the demo lasts at these settings (bars of quarter-note beats at the tempo).
std::size_t demoFrames(const DemoSettings& settings); // [any thread]

// Synthesises the demo; deterministic, so renders of it can be compared. Peak stays below full scale.
AudioBuffer makeDemo(const DemoSettings& settings = {}); // [any thread]

} // namespace quarnel::tools
