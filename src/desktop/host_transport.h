#pragma once

// The host's transport as a plug-in adapter reads it from its format, and the one way every adapter hands
// it on: published into the effect's host beat slot (slot 0) for the editor's beat grid, then passed to the
// effect for the synced trigger modes. Keeping this in one place keeps the formats' musical time identical.

#include "desktop/effect.h"

namespace quarnel::desktop {

// One block's reading of the host transport, in quarter notes.
struct HostTransport {
    bool projectTimeValid = false; // quarterNotes holds the host's position
    bool tempoValid = false;       // tempo holds the host's tempo
    bool playing = false;
    double quarterNotes = 0.0; // position of the block's first frame
    double tempo = 0.0;        // quarter notes per minute
    bool barStartValid = false;
    double barStart = 0.0; // position of the current bar's first beat, in quarter notes
    bool signatureValid = false;
    int numerator = 4;
    int denominator = 4;
};

// An adapter's audio-thread side of the host clock and of beat slot 0, one per plug-in instance. Reading
// the host clock was the largest single cost of a block's bookkeeping, and only two things need it: the
// slot, whose one reader is an open panel, and the MIDI clock tracker. So the clock is read at most once
// per block and only on demand, and the slot is written only while Effect::watched() says a panel looks.
// When the last panel goes, the slot is emptied once, so a panel that opens later never extrapolates from
// a transport it missed; the next block after it opens publishes again.
class HostTransportPublisher {
public:
    // [audio thread] at the start of every block: the clock is read anew when next asked for
    void beginBlock() noexcept { haveSeconds_ = false; }

    // [audio thread] the host clock in seconds, read on the block's first call and kept for the rest of it
    double hostSeconds() noexcept {
        if (!haveSeconds_) {
            seconds_ = kst_beat_host_seconds();
            haveSeconds_ = true;
        }
        return seconds_;
    }

    // [audio thread] while the effect is watched, writes the reading into beat slot 0 under its sequence
    // number; then calls Effect::hostTiming either way. The slot shows a transport only when it is usable
    // (a finite position and a tempo between 0 and 1000); hostTiming gets the raw values and lets the
    // effect judge them. No allocation, lock or system call.
    void publish(Effect& effect, const HostTransport& transport) noexcept {
        if (slotWanted(effect)) writeSlot(effect, transport);
        effect.hostTiming(transport.projectTimeValid && transport.tempoValid, transport.quarterNotes,
                          transport.tempo, transport.playing);
    }

    // publish in two steps, for an adapter that builds the whole reading only when the slot needs it (no
    // panel open is the usual case, and then hostTiming's four values are all a block needs):
    // [audio thread] whether the slot is to be written this block; asks Effect::watched once
    bool slotWanted(Effect& effect) noexcept {
        watched_ = effect.watched();
        return watched_ || slotLive_;
    }
    // [audio thread] after slotWanted said yes: the reading while watched, else one empty reading
    void writeSlot(Effect& effect, const HostTransport& transport) noexcept;

private:
    double seconds_ = 0.0;
    bool haveSeconds_ = false;
    bool slotLive_ = false; // slot 0 holds a reading this publisher wrote
    bool watched_ = false;  // what slotWanted found
};

} // namespace quarnel::desktop
