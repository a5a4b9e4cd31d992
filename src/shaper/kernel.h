#pragma once

// The real-time core: turns parameters, host transport and MIDI into a per-sample gain and applies it,
// and measures the signal for the editor. A thin handle over one implementation record allocated at
// construction; nothing is allocated afterwards.

#include "shaper/host_timing.h"
#include "shaper/midside_meter.h"

#include <cstdint>

namespace quarnel::shaper {

class Kernel {
public:
    static constexpr int kDisplayColumns = 512;

    // One reading of the taps. Peaks are the maxima since the previous reading.
    struct Meters {
        float peak[4];         // input L, input R, output L, output R
        float level[4];        // RMS, same order
        float midSidePeak[4];  // input mid, input side, output mid, output side
        float midSideLevel[4]; // RMS, same order
        float gain;            // gain smoother at the end of the last block
        float phase;           // phase of the last sample of the last block, 0-1
        float tempo;           // 0 in "Free", else the tempo driving the curve
        int32_t hostTempoValid;
        int32_t clockRunning;
        int32_t noteHeld;
        int32_t lastNote; // -1 if none
        int32_t blocks;   // blocks processed since the previous reading
    };

    struct Impl;

    // [main thread]
    Kernel();
    // [main thread]
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // [main thread] before processing; channels and maxBlock are not needed, blocks of any length work
    void prepare(double sampleRate, int channels, int maxBlock) noexcept;
    // [main thread] clears running state, keeps the rate and the MIDI clock
    void reset() noexcept;

    // [any thread] clamps and stores; an unknown id or a value that is not a number is ignored
    void setParameter(unsigned id, float value) noexcept;
    // [audio thread] setParameter for a change the audio thread makes itself between its own process
    // calls (an adapter applying the host's automation): the same store, marked for the next block
    // without the read-modify-write that hands another thread's change over
    void setParameterOnAudioThread(unsigned id, float value) noexcept;
    // [any thread] 0 for an unknown id
    float parameter(unsigned id) const noexcept;
    // [audio thread] stores like setParameter; depth, mix and output glide there over that many samples
    void rampParameter(unsigned id, float value, unsigned samples) noexcept;

    // [any thread]
    void setBypass(bool on) noexcept;
    // [any thread]
    bool bypass() const noexcept;
    // [any thread]
    double sampleRate() const noexcept;

    // [any thread] publishes 1024 entries as the custom curve; one caller at a time; null is ignored
    void setCustomTable(const float* table) noexcept;

    // [audio thread] once per block before process
    void setHostTiming(bool valid, double ppq, double tempo, bool playing) noexcept;
    // [audio thread] the same for a timing as a plug-in hands it on: a position that is not a number makes
    // the whole timing unusable
    void setHostTiming(const HostTiming& timing) noexcept;

    // [audio thread] MIDI real-time and song-position messages (24 clocks per quarter note)
    void midiClockTick() noexcept;
    // [audio thread]
    void midiStart() noexcept;
    // [audio thread]
    void midiContinue() noexcept;
    // [audio thread]
    void midiStop() noexcept;
    // [audio thread] position in sixteenth notes
    void midiSongPosition(int position) noexcept;

    // [audio thread] channel 0-15, note 0-127, velocity 0-1
    void noteOn(int channel, int note, float velocity) noexcept;
    // [audio thread]
    void noteOff(int channel, int note) noexcept;

    // [audio thread] in and out may be the same buffers; a null right channel falls back to mono
    void process(const float* const* in, float* const* out, int channels, int frames) noexcept;
    // [audio thread] a block and its timing in one call, as a plug-in hands them on: setHostTiming of the
    // timing (null: no timing), then process
    void process(const HostTiming* timing, const float* const* in, float* const* out, int channels,
                 int frames) noexcept;

    // [any thread] Taps on demand: when on, the meters and the trace are measured only while a watcher
    // is registered (an open panel) or the meters were read within the last second of audio; otherwise
    // those blocks leave them alone, and measuring starts again from silence and an empty trace. The
    // status and the block count are published either way. Off (the default) measures every block.
    void setTapsOnDemand(bool on) noexcept;
    // [main thread] a reader that shows the taps (an open panel) registers while it exists
    void watchTaps() noexcept;
    // [main thread] one call for every watchTaps
    void unwatchTaps() noexcept;

    // [main thread] takes the peaks and the block count, reads levels and status
    Meters readMeters() noexcept;
    // [main thread] copies the 512-column trace; a null pointer skips that array
    void readDisplay(float* minLeft, float* maxLeft, float* minRight, float* maxRight,
                     float* outPeak) const noexcept;

private:
    friend struct KernelTestAccess;
    Impl* impl_;
};

// For tests and benchmarks: the block loop has a build for processors with AVX2 and FMA and a baseline build
// for the rest; this runs the baseline on any machine, so both are checked where both exist.
struct KernelTestAccess {
    // [main thread] before processing
    static void useBaselineLoop(Kernel& kernel, bool on) noexcept;
    // [any thread]
    static bool fusedLoopAvailable() noexcept;
    // [audio thread] how often a sample left its cycle and the phase searched for the new one; each
    // search is one floor, whatever the number of cycles crossed
    static std::uint64_t cycleSearches(const Kernel& kernel) noexcept;
};

} // namespace quarnel::shaper
