/*
 * Converts a block's host transport from quarter notes to bars and writes it into beat slot 0.
 * writeSlot relies on the flag slotWanted has just set: while watched it publishes, otherwise it
 * writes one empty reading and clears slotLive_, so slotWanted then says no until a panel is back.
 */
#include "desktop/host_transport.h"

#include <cmath>

namespace quarnel::desktop {

namespace {

void writeHostSlot(Effect& effect, const HostTransport& t, double hostSeconds) noexcept {
    const double time = t.quarterNotes;
    const double tempo = t.tempo;

    KSTBeatTransport reading{};
    reading.numerator = 4;
    reading.denominator = 4;
    reading.positionTime = hostSeconds;
    reading.updateTime = hostSeconds;
    // An unusable transport skips this block but is still written, with source 0, so it replaces
    // the earlier reading.
    if (t.projectTimeValid && t.tempoValid && tempo > 0.0 && tempo < 1000.0 && std::isfinite(time)) {
        const int hostNumerator = t.signatureValid ? t.numerator : 4;
        const int hostDenominator = t.signatureValid ? t.denominator : 4;
        const int numerator = hostNumerator >= 1 && hostNumerator <= 64 ? hostNumerator : 4;
        const int denominator = hostDenominator >= 1 && hostDenominator <= 64 ? hostDenominator : 4;
        // A 6/8 bar is 3 quarter notes long.
        const double quartersPerBar = numerator * 4.0 / denominator;
        double bars = time / quartersPerBar;
        // With a 4/4 bar starting at 7, time 8 gives 1/4 + round(7/4) = 2.25 bars; without a
        // usable bar start it would be 8/4 = 2.
        const double barStart = t.barStartValid ? t.barStart : 0.0;
        // The host's bar start anchors the bar count, so earlier bars of another signature count right.
        if (barStart > 0.0 && std::isfinite(barStart) && time >= barStart - 1e-6 &&
            time - barStart < quartersPerBar + 1e-6)
            bars = (time - barStart) / quartersPerBar + std::round(barStart / quartersPerBar);
        reading.source = 1;
        reading.playing = t.playing ? 1 : 0;
        reading.numerator = numerator;
        reading.denominator = denominator;
        reading.tempo = tempo;
        reading.position = bars;
        reading.barsPerSecond = t.playing ? tempo / 60.0 / quartersPerBar : 0.0;
    }
    kst_beat_write(&effect.beatSlots[0], &reading);
}

} // namespace

void HostTransportPublisher::writeSlot(Effect& effect, const HostTransport& t) noexcept {
    if (watched_) {
        writeHostSlot(effect, t, hostSeconds());
        slotLive_ = true;
    } else {
        // No transport (source 0) is what a reader finds until the slot is published again.
        KSTBeatTransport none{};
        none.numerator = 4;
        none.denominator = 4;
        kst_beat_write(&effect.beatSlots[0], &none);
        slotLive_ = false;
    }
}

} // namespace quarnel::desktop
