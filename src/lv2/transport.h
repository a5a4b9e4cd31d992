#pragma once

// The host's transport as LV2 hosts send it: time:Position objects in the atom input, each carrying only
// what changed (tempo, bar and beat, signature, speed, frame). The state here remembers the latest of
// each, moves the position on by each block's length at the tempo while the transport rolls, and gives
// the reading in the quarter-note terms every adapter hands to the effect.

#include "desktop/host_transport.h"

#include <cstdint>

namespace quarnel::lv2 {

// The fields of one time:Position object; a field is used only when its bit is set.
struct PositionUpdate {
    enum Field : std::uint32_t {
        kBeatsPerMinute = 1u << 0,
        kBar = 1u << 1,
        kBarBeat = 1u << 2,
        kBeat = 1u << 3,
        kBeatsPerBar = 1u << 4,
        kBeatUnit = 1u << 5,
        kSpeed = 1u << 6,
        kFrame = 1u << 7,
    };
    std::uint32_t fields = 0;
    double beatsPerMinute = 0.0; // beats (of beatUnit) per minute
    double bar = 0.0;            // bars since the start, from 0
    double barBeat = 0.0;        // beats since the bar's start
    double beat = 0.0;           // beats since the start
    double beatsPerBar = 4.0;
    double beatUnit = 4.0; // the note value of a beat: 4 a quarter, 8 an eighth
    double speed = 0.0;    // 0 stopped, 1 playing
    double frame = 0.0;    // transport position in frames

    bool has(Field f) const noexcept { return (fields & f) != 0; }
};

class TransportState {
public:
    // [audio thread] forgets every reading: no position has arrived
    void reset() noexcept;
    // [audio thread] takes the fields the update carries; the rest stay as they were
    void apply(const PositionUpdate& update, double sampleRate) noexcept;
    // [audio thread] moves the position on by `frames` at the tempo and speed
    void advance(std::int64_t frames, double sampleRate) noexcept;
    // [audio thread] whether any position object has arrived since the last reset
    bool known() const noexcept { return seen_; }
    // [audio thread] the transport at the current frame, positions and tempo in quarter notes
    desktop::HostTransport reading() const noexcept;

    // The four values of reading() that the effect's timing takes, without the rest.
    struct Timing {
        bool valid;          // a position and a tempo are known
        double quarterNotes; // 0 without a position
        double tempo;        // 0 without a tempo
        bool playing;
    };
    // [audio thread] inline, as every block asks for it and most need nothing else
    Timing timing() const noexcept {
        return {positionKnown_ && tempoKnown_,
                positionKnown_ ? (bar_ * beatsPerBar_ + barBeat_) * quartersPerBeat_ : 0.0,
                tempoKnown_ ? beatsPerMinute_ * quartersPerBeat_ : 0.0, speed_ != 0.0};
    }

private:
    void setBeats(double beats) noexcept;
    void signatureChanged() noexcept;

    bool seen_ = false;
    bool tempoKnown_ = false;
    bool positionKnown_ = false;
    bool signatureKnown_ = false;
    double beatsPerMinute_ = 120.0;
    double beatsPerBar_ = 4.0;
    double beatUnit_ = 4.0;
    double speed_ = 0.0;
    double bar_ = 0.0;
    double barBeat_ = 0.0;
    // Derived from the signature when it changes, not on every block's reading.
    double quartersPerBeat_ = 1.0;
    int numerator_ = 4;
    int denominator_ = 4;
};

} // namespace quarnel::lv2
