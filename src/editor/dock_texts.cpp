/*
 * Turns the shaper's parameter values into dock wording, knob travel and menu entries, and back
 * again where an edit needs it. knobPosition and knobPlain apply inverse laws chosen by the same
 * parameter id, so a change to one needs the matching change in the other. For notes,
 * notesSelection searches the ranges of notesRangeOf, and notesText asks notesSelection whether
 * the full range is set. notesChoices builds its labels in the same twelve-note steps and must
 * stay in line with notesRangeOf. No state is kept between calls.
 */
#include "editor/dock_texts.h"

#include "shaper/param_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quarnel::editor {

namespace {

constexpr const char* kPitchNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// Listed in the order of the parameter's values; the three MIDI modes stand last so that
// triggerChoices can cut them off by count.
constexpr const char* kTriggerNames[6] = {"Host Sync",  "Restart on Play", "Free",
                                          "MIDI Clock", "MIDI Note",       "MIDI Gate"};
constexpr const char* kSpanNames[7] = {"1/16", "1/8", "1/4", "1/2", "1 bar", "2 bars", "4 bars"};
constexpr const char* kEnDash = "\xE2\x80\x93";

std::string formatted(const char* format, double v) {
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

float clamp01(float v) {
    if (!(v > 0.0f)) return 0.0f; // also catches NaN
    return std::min(v, 1.0f);
}

} // namespace

std::string knobText(uint32_t id, float p) {
    switch (id) {
    case 1:
        return formatted("%.1f ms", p);
    case 3:
        // Tiny negative gains would read "-0.0 dB"; the knob's centre reads as a clean +0.0.
        return formatted("%+.1f dB", std::fabs(p) < 0.05f ? 0.0f : p);
    case 6:
        // The format is picked before rounding, so 9.999 Hz reads 10.00 Hz rather than jumping to 10.0.
        return formatted(p < 10.0f ? "%.2f Hz" : "%.1f Hz", p);
    case 7:
        return formatted("%.0f\xC2\xB0", p);
    default:
        return formatted("%.0f%%", p);
    }
}

std::string noteName(int n) {
    // Clamping first keeps the index into kPitchNames within 0 to 11.
    n = std::clamp(n, 0, 127);
    const int octave = n / 12;
    return std::string(kPitchNames[n - 12 * octave]) + std::to_string(octave - 2);
}

float knobPosition(uint32_t id, float p) {
    float v;
    switch (id) {
    case 1:
        // Square-law knob: the first half of the travel covers the short times up to 12.5 ms.
        v = p < 0.0f ? 0.0f : std::sqrt(std::min(p / 50.0f, 1.0f));
        break;
    case 3:
        v = (p + 24.0f) / 36.0f;
        break;
    // The log law puts 1 Hz at mid-travel: log(20) / log(400) = 0.5.
    case 6:
        // Exponential knob from 0.05 to 20 Hz: equal travel for equal ratios of rate.
        v = std::log(std::max(p, 0.05f) / 0.05f) / std::log(400.0f);
        break;
    case 7:
        v = p / 360.0f;
        break;
    default:
        v = p / 100.0f;
        break;
    }
    return clamp01(v);
}

// Undoes knobPosition: for id 3, position 0.5 gives -6 dB, and (-6 + 24) / 36 leads back to 0.5.
float knobPlain(uint32_t id, float position) {
    const float v = clamp01(position);
    switch (id) {
    case 1:
        return 50.0f * v * v;
    case 3:
        return 36.0f * v - 24.0f;
    case 6:
        return 0.05f * std::pow(400.0f, v);
    case 7:
        return 360.0f * v;
    default:
        return 100.0f * v;
    }
}

std::vector<std::string> triggerChoices(bool receivesMidi) {
    const int n = receivesMidi ? 6 : 3;
    return std::vector<std::string>(kTriggerNames, kTriggerNames + n);
}

std::vector<std::string> spanChoices() {
    return std::vector<std::string>(kSpanNames, kSpanNames + 7);
}

std::vector<std::string> channelChoices() {
    std::vector<std::string> choices;
    choices.reserve(17);
    choices.emplace_back("Omni");
    for (int c = 1; c <= 16; ++c)
        choices.push_back("Channel " + std::to_string(c));
    return choices;
}

std::string channelText(int channel) {
    return channel == 0 ? "Omni" : std::to_string(channel);
}

std::vector<std::string> notesChoices() {
    std::vector<std::string> choices;
    choices.reserve(12);
    choices.emplace_back("All Notes");
    // The last entry is short: starting at 120 it would reach 131, so it stops at 127 and reads C8
    // to G8.
    for (int n = 0; n <= 120; n += 12)
        choices.push_back(noteName(n) + " " + kEnDash + " " + noteName(std::min(n + 11, 127)));
    return choices;
}

// Only exact ranges match: 60 to 71 is entry 6, while 60 to 72 returns -1.
int32_t notesSelection(int low, int high) {
    if (low == 0 && high == 127) return 0;
    for (int entry = 1; entry <= 11; ++entry) {
        const NoteRange range = notesRangeOf(entry);
        if (range.low == low && range.high == high) return entry;
    }
    return -1;
}

std::string notesText(int low, int high) {
    if (notesSelection(low, high) == 0) return "All";
    if (low == high) return noteName(low);
    return noteName(low) + kEnDash + noteName(high);
}

NoteRange notesRangeOf(int entry) {
    if (entry <= 0) return {0, 127};
    return {12 * (entry - 1), std::min(12 * entry - 1, 127)};
}

std::vector<std::string> velocityChoices() {
    return {"Off", "25 %", "50 %", "75 %", "100 %"};
}

int32_t velocitySelection(float v) {
    // Steps lie 25 apart with a tolerance of 0.5, so at most one entry fits: 49.6 selects 50 %, 60
    // selects nothing.
    for (int32_t entry = 4; entry >= 1; --entry)
        if (std::fabs(v - static_cast<float>(kVel[entry])) <= 0.5f) return entry;
    return std::fabs(v) < 0.5f ? 0 : -1;
}

std::string velocityText(float v) {
    return v < 0.5f ? "Off" : formatted("%.0f%%", v);
}

} // namespace quarnel::editor
