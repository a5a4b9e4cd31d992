#pragma once

// Follows an incoming MIDI clock well enough for the editor's beat grid: a smoothed tick interval, a bar
// position that locks onto the ticks, and the transport reading published in the MIDI beat slot.

#include "panels/records/panel_records.h"

#include <array>
#include <cstdint>

namespace quarnel::desktop {

class MidiClockTracker {
public:
    static constexpr int kRingSize = 96;            // one 4/4 bar of clocks
    static constexpr double kTicksPerBar = 96;      // 24 per quarter note
    static constexpr double kMaxGap = 0.125;        // a longer pause forgets the tempo (20 BPM)
    static constexpr double kMinInterval = 0.00625; // 400 BPM

    // The tracker belongs to the thread that receives MIDI (the audio thread); it is never shared.

    // [audio thread]
    void clear() noexcept;
    // [audio thread] position in sixteenth notes
    void songPosition(int position) noexcept;
    // [audio thread]
    void start() noexcept;
    // [audio thread] MIDI Continue
    void resume() noexcept;
    // [audio thread] now: monotonic seconds
    void stop(double now) noexcept;
    // [audio thread] now: monotonic seconds of the clock message
    void tick(double now) noexcept;
    // [audio thread] the reading to publish in the MIDI beat slot
    KSTBeatTransport transport(double now) const noexcept;

    // [audio thread] seconds per tick, 0 while unknown
    double interval() const noexcept { return interval_; }

private:
    double lastTick_ = 0.0;
    double interval_ = 0.0;
    std::int64_t tickCount_ = -1;
    bool running_ = false;
    bool locked_ = false;
    double anchorPosition_ = 0.0;
    double anchorTime_ = 0.0;
    std::array<double, kRingSize> ring_{};
    int ringFill_ = 0;
    int ringWrite_ = 0;
};

} // namespace quarnel::desktop
