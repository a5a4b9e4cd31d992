/*
 * Keeps a musical position as bar plus beat within the bar, counted in the signature's own beats,
 * and converts to quarter notes only when read. An update overwrites what it carries, and advance
 * then moves the position by tempo and speed until the next one. Nothing moves before both a
 * position and a tempo are known.
 */
#include "lv2/transport.h"

#include <cmath>
#include <limits>

namespace quarnel::lv2 {

namespace {

int wholeNumber(double value) noexcept {
    // The bounds also keep lround's result within int.
    if (!(value > -1e6 && value < 1e6)) return 0; // also NaN: out of every valid range
    return static_cast<int>(std::lround(value));
}

} // namespace

void TransportState::reset() noexcept {
    *this = TransportState{};
}

void TransportState::setBeats(double beats) noexcept {
    // With 4 beats a bar, 9.5 beats become bar 2, beat 1.5; floor puts -1 at bar -1, beat 3.
    const double bars = std::floor(beats / beatsPerBar_);
    bar_ = bars;
    barBeat_ = beats - bars * beatsPerBar_;
    positionKnown_ = true;
}

void TransportState::apply(const PositionUpdate& u, double sampleRate) noexcept {
    using F = PositionUpdate;
    // Tempo and signature are taken before the position, because a beat count or frame is
    // converted with them.
    seen_ = true;
    if (u.has(F::kBeatsPerMinute) && std::isfinite(u.beatsPerMinute)) {
        beatsPerMinute_ = u.beatsPerMinute;
        tempoKnown_ = true;
    }
    // A signature that cannot count beats (0, negative, NaN) is not taken.
    const bool barTaken = u.has(F::kBeatsPerBar) && u.beatsPerBar > 0.0 && std::isfinite(u.beatsPerBar);
    const bool unitTaken = u.has(F::kBeatUnit) && u.beatUnit > 0.0 && std::isfinite(u.beatUnit);
    if (barTaken) beatsPerBar_ = u.beatsPerBar;
    if (unitTaken) beatUnit_ = u.beatUnit;
    if (barTaken || unitTaken) {
        signatureKnown_ = true;
        signatureChanged();
    }
    if (u.has(F::kSpeed) && std::isfinite(u.speed)) speed_ = u.speed;

    // The bar and beat are the musical position; hosts that send only a beat count or a frame get their
    // position from that.
    if (u.has(F::kBar) || u.has(F::kBarBeat)) {
        if (u.has(F::kBar) && std::isfinite(u.bar)) bar_ = u.bar;
        if (u.has(F::kBarBeat) && std::isfinite(u.barBeat)) barBeat_ = u.barBeat;
        positionKnown_ = true;
    } else if (u.has(F::kBeat) && std::isfinite(u.beat)) {
        setBeats(u.beat);
    } else if (u.has(F::kFrame) && std::isfinite(u.frame) && tempoKnown_ && sampleRate > 0.0) {
        // Frame 96000 at 48000 Hz and 120 beats a minute is 2 seconds, so beat 4.
        setBeats(u.frame / sampleRate * beatsPerMinute_ / 60.0);
    }
}

void TransportState::advance(std::int64_t frames, double sampleRate) noexcept {
    if (!positionKnown_ || !tempoKnown_ || speed_ == 0.0 || frames <= 0 || !(sampleRate > 0.0)) return;
    const double beats = static_cast<double>(frames) / sampleRate * beatsPerMinute_ / 60.0 * speed_;
    if (!std::isfinite(beats)) return;
    barBeat_ += beats;
    // Beat 4.5 of 4 carries into the next bar as 0.5; a negative speed borrows, so -0.5 becomes
    // 3.5 of the bar before.
    if (barBeat_ >= beatsPerBar_ || barBeat_ < 0.0) {
        const double bars = std::floor(barBeat_ / beatsPerBar_);
        bar_ += bars;
        barBeat_ -= bars * beatsPerBar_;
    }
}

void TransportState::signatureChanged() noexcept {
    // An eighth-note beat (unit 8) is half a quarter, so 120 such beats a minute read as tempo 60.
    quartersPerBeat_ = 4.0 / beatUnit_;
    numerator_ = wholeNumber(beatsPerBar_);
    denominator_ = wholeNumber(beatUnit_);
}

desktop::HostTransport TransportState::reading() const noexcept {
    desktop::HostTransport t;
    const double quartersPerBeat = quartersPerBeat_;
    const Timing timed = timing();
    t.projectTimeValid = positionKnown_;
    t.tempoValid = tempoKnown_;
    t.playing = timed.playing;
    t.quarterNotes = timed.quarterNotes;
    t.tempo = timed.tempo;
    t.barStartValid = positionKnown_;
    t.barStart = positionKnown_ ? bar_ * beatsPerBar_ * quartersPerBeat : 0.0;
    t.signatureValid = signatureKnown_;
    t.numerator = numerator_;
    t.denominator = denominator_;
    return t;
}

} // namespace quarnel::lv2
