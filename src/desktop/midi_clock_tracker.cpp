#include "desktop/midi_clock_tracker.h"

#include <algorithm>
#include <cmath>

namespace quarnel::desktop {

void MidiClockTracker::clear() noexcept {
    *this = MidiClockTracker{};
}

void MidiClockTracker::songPosition(int position) noexcept {
    // The next clock lands on the sixteenth the host pointed at.
    tickCount_ = 6 * static_cast<std::int64_t>(std::max(position, 0)) - 1;
    locked_ = false;
}

void MidiClockTracker::start() noexcept {
    running_ = true;
    locked_ = false;
    tickCount_ = -1;
}

void MidiClockTracker::resume() noexcept {
    running_ = true;
    locked_ = false;
}

void MidiClockTracker::stop(double now) noexcept {
    if (running_ && locked_ && interval_ > 0.0) {
        // Freeze the grid where the clock stopped rather than where it was last re-anchored.
        anchorPosition_ = static_cast<double>(std::max<std::int64_t>(tickCount_, 0)) / kTicksPerBar;
        anchorTime_ = now;
    }
    running_ = false;
    locked_ = false;
}

void MidiClockTracker::tick(double now) noexcept {
    if (lastTick_ > 0.0 && now - lastTick_ > kMaxGap) {
        // After a pause the old tempo says nothing about the new one.
        interval_ = 0.0;
        ring_[0] = now;
        ringFill_ = 1;
        ringWrite_ = 1;
    } else {
        const int before = ringFill_;
        ring_[static_cast<std::size_t>(ringWrite_)] = now;
        ringWrite_ = (ringWrite_ + 1) % kRingSize;
        ringFill_ = std::min(ringFill_ + 1, kRingSize);
        if (before >= 2) {
            const int window = std::min(before + 1, kRingSize);
            const int oldest = (ringWrite_ - window + kRingSize) % kRingSize;
            const double mean = (now - ring_[static_cast<std::size_t>(oldest)]) / (window - 1);
            if (mean >= kMinInterval && mean <= kMaxGap) {
                if (interval_ <= 0.0) {
                    interval_ = mean;
                } else {
                    // Follow tempo changes quickly until a whole bar of ticks averages out the jitter.
                    const double follow = ringFill_ < kRingSize ? 0.5 : 0.1;
                    interval_ += (mean - interval_) * follow;
                }
            }
        }
    }
    lastTick_ = now;

    if (!running_) return;
    ++tickCount_;
    if (interval_ <= 0.0) return;
    const double position = static_cast<double>(tickCount_) / kTicksPerBar;
    const double predicted = (now - anchorTime_) / (interval_ * kTicksPerBar) + anchorPosition_;
    if (locked_ && std::fabs(position - predicted) <= 0.125) {
        // Ticks jitter; lean gently toward each one so the grid moves smoothly.
        anchorPosition_ = predicted + 0.15 * (position - predicted);
    } else {
        anchorPosition_ = position;
    }
    anchorTime_ = now;
    locked_ = true;
}

KSTBeatTransport MidiClockTracker::transport(double now) const noexcept {
    KSTBeatTransport t{};
    t.numerator = 4;
    t.denominator = 4;
    t.positionTime = now;
    t.updateTime = now;
    if (interval_ <= 0.0) return t;
    const bool playing = running_ && locked_;
    t.source = 2;
    t.playing = playing ? 1 : 0;
    t.tempo = 60.0 / (24.0 * interval_);
    t.position =
        locked_ ? anchorPosition_ : static_cast<double>(std::max<std::int64_t>(tickCount_, 0)) / kTicksPerBar;
    t.barsPerSecond = playing ? 1.0 / (interval_ * kTicksPerBar) : 0.0;
    t.positionTime = locked_ ? anchorTime_ : now;
    return t;
}

} // namespace quarnel::desktop
