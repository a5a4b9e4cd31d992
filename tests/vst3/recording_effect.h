#pragma once

// An Effect that records what the adapter does to it, so the component's event ordering, slicing and
// transport handling can be checked call by call. Parameters: "level" (id 0, 0..10), "length" (id 1,
// affects the latency, which follows its value), "mode" (id 2, a three-entry list, group "Main").

#include "desktop/effect.h"
#include "support/test_effect.h"

#include <string>
#include <vector>

namespace quarnel::plugins::testing {

class RecordingEffect final : public undula::testing::StubEffect {
public:
    struct Call {
        enum Kind { Value, Midi, Bypass, Process, Timing, Prepare, Reset } kind;
        unsigned id = 0;                               // Value: parameter id
        float plain = 0;                               // Value: plain value
        int frames = 0;                                // Process: frames; Prepare: max block
        int channels = 0;                              // Process, Prepare
        std::uint8_t status = 0, data1 = 0, data2 = 0; // Midi
        bool flag = false;                             // Bypass: on; Timing: valid
        double quarterNotes = 0, tempo = 0;            // Timing
        bool playing = false;                          // Timing
        double rate = 0;                               // Prepare
        const float* in0 = nullptr;                    // Process: where slice input starts
        double seconds = 0;                            // Midi: the host clock handed with the message
    };

    RecordingEffect() : StubEffect("Recording") {
        desktop::ParamSpec level;
        level.id = 0;
        level.key = "level";
        level.name = "Level";
        level.max = 10.0f;
        addParam(level);
        desktop::ParamSpec length;
        length.id = 1;
        length.key = "length";
        length.name = "Length";
        length.max = 1000.0f;
        addParam(length);
        desktop::ParamSpec mode;
        mode.id = 2;
        mode.key = "mode";
        mode.name = "Mode";
        mode.group = "Main";
        mode.unit = 1;
        mode.max = 2.0f;
        mode.items = {"A", "B", "C"};
        addParam(mode);
        calls.reserve(4096);
    }

    std::vector<Call> calls;

    void prepare(double sampleRate, int channels, int maxBlock) override {
        calls.push_back(
            {.kind = Call::Prepare, .frames = maxBlock, .channels = channels, .rate = sampleRate});
    }
    void reset() override { calls.push_back({.kind = Call::Reset}); }
    void setBypass(bool on) override {
        bypass_ = on;
        calls.push_back({.kind = Call::Bypass, .flag = on});
    }
    bool bypass() const override { return bypass_; }
    int latencySamples() const override { return static_cast<int>(value(1)); }
    double sampleRate() const override { return 48000.0; }
    void process(const float* const* in, float* const* out, int channels, int frames) noexcept override {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                out[c][i] = in[c][i] * 0.5f;
        calls.push_back({.kind = Call::Process, .frames = frames, .channels = channels, .in0 = in[0]});
    }
    void hostTiming(bool valid, double quarterNotes, double tempo, bool playing) noexcept override {
        calls.push_back({.kind = Call::Timing,
                         .flag = valid,
                         .quarterNotes = quarterNotes,
                         .tempo = tempo,
                         .playing = playing});
    }
    bool wantsMIDI() const override { return true; }
    void midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, double seconds) noexcept override {
        calls.push_back(
            {.kind = Call::Midi, .status = status, .data1 = data1, .data2 = data2, .seconds = seconds});
    }
    void dspSet(unsigned id, float plain) noexcept override {
        calls.push_back({.kind = Call::Value, .id = id, .plain = plain});
    }
    void dspRamp(unsigned id, float plain, unsigned) noexcept override { dspSet(id, plain); }
    bool affectsLatency(unsigned id) const override { return id == 1; }

    std::vector<Call> callsOf(Call::Kind kind) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.kind == kind) out.push_back(c);
        return out;
    }

private:
    bool bypass_ = false;
};

} // namespace quarnel::plugins::testing
