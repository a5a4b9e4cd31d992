#include "common/demo_audio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace quarnel::tools {
namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;

double midiToHertz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// A minor, F major, C major, G major: one chord for every two bars, so an eight-bar demo turns once.
constexpr std::array<std::array<int, 4>, 4> chords{{
    {57, 60, 64, 69},
    {53, 57, 60, 65},
    {48, 55, 60, 64},
    {55, 59, 62, 67},
}};

// Band-limited enough for a demo: a few harmonics of a saw, falling off as 1/k.
double softSaw(double phase) {
    double sum = 0.0;
    for (int k = 1; k <= 6; ++k)
        sum += std::sin(twoPi * k * phase) / k;
    return sum * 0.55;
}

} // namespace

std::size_t demoFrames(const DemoSettings& settings) {
    if (!(settings.sampleRate > 0.0) || !(settings.tempo > 0.0) || settings.bars <= 0 ||
        settings.beatsPerBar <= 0)
        return 0;
    const double seconds = settings.bars * settings.beatsPerBar * 60.0 / settings.tempo;
    return static_cast<std::size_t>(std::llround(seconds * settings.sampleRate));
}

AudioBuffer makeDemo(const DemoSettings& settings) {
    const std::size_t frames = demoFrames(settings);
    AudioBuffer out = makeSilence(settings.sampleRate > 0.0 ? settings.sampleRate : 48000.0, 2, frames);
    if (frames == 0) return out;

    const double rate = settings.sampleRate;
    const double beatSeconds = 60.0 / settings.tempo;
    const double barSeconds = beatSeconds * settings.beatsPerBar;
    const std::size_t fadeFrames = std::min<std::size_t>(frames / 2, static_cast<std::size_t>(rate * 0.02));

    // Each voice is slightly detuned per channel so the pad is wide; phases are tracked per voice.
    std::array<std::array<double, 4>, 2> phase{};
    constexpr std::array<double, 2> detune{0.9985, 1.0015};
    double lowpass[2] = {0.0, 0.0};
    const double lowpassCoefficient = 1.0 - std::exp(-twoPi * 1800.0 / rate);

    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const auto chord = chords[static_cast<std::size_t>(t / (2.0 * barSeconds)) % chords.size()];
        const double chordTime = std::fmod(t, 2.0 * barSeconds);
        const double swell = std::min(1.0, chordTime / 0.25); // soft attack at each chord change

        const double beatTime = std::fmod(t, beatSeconds);
        // Kick: a sine swept from 150 Hz down to 45 Hz with a fast decay.
        const double kickPhase = 45.0 * beatTime + (150.0 - 45.0) * (1.0 - std::exp(-beatTime / 0.03)) * 0.03;
        const double kick = std::sin(twoPi * kickPhase) * std::exp(-beatTime / 0.18);

        for (std::size_t c = 0; c < 2; ++c) {
            double pad = 0.0;
            for (std::size_t v = 0; v < chord.size(); ++v) {
                const double hz = midiToHertz(chord[v]) * detune[c] * (v % 2 == 0 ? 1.0 : 1.0007);
                phase[c][v] += hz / rate;
                phase[c][v] -= std::floor(phase[c][v]);
                pad += softSaw(phase[c][v]);
            }
            lowpass[c] += lowpassCoefficient * (pad - lowpass[c]);
            double sample = 0.16 * swell * lowpass[c] + 0.55 * kick;
            // Short fades keep the file's ends free of clicks.
            if (i < fadeFrames) sample *= static_cast<double>(i) / static_cast<double>(fadeFrames);
            if (frames - i <= fadeFrames)
                sample *= static_cast<double>(frames - i - 1) / static_cast<double>(fadeFrames);
            out.channels[c][i] = static_cast<float>(sample);
        }
    }

    // Leave headroom for whatever the effect does with the output gain.
    const float peak = out.peak();
    if (peak > 0.0f) {
        const float scale = 0.7f / peak;
        for (auto& channel : out.channels)
            for (float& sample : channel)
                sample *= scale;
    }
    return out;
}

} // namespace quarnel::tools
