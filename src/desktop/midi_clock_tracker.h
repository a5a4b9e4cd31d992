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

    // [audio thread] all of them
    void clear() noexcept;
    void songPosition(int position) noexcept;
    void start() noexcept;
    void resume() noexcept;
    void stop(double now) noexcept;
    void tick(double now) noexcept;
    KSTBeatTransport transport(double now) const noexcept;

    double interval() const noexcept { return interval_; }
    std::int64_t tickCount() const noexcept { return tickCount_; }
    bool running() const noexcept { return running_; }
    bool locked() const noexcept { return locked_; }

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
