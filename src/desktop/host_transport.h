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

// [audio thread] writes the reading into beat slot 0 under its sequence number, then calls
// Effect::hostTiming. The slot shows a transport only when it is usable (a finite position and a tempo
// between 0 and 1000); hostTiming gets the raw values and lets the effect judge them. No allocation, lock
// or system call.
void publishHostTransport(Effect& effect, const HostTransport& transport, double hostSeconds) noexcept;

} // namespace quarnel::desktop
