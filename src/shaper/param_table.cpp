/*
 * Holds the constant parameter rows and the span and trigger tables behind lookups with C linkage.
 * An index past the parameter rows yields null, while span and trigger indices are clamped and so
 * always yield an entry. Nothing here is written after initialisation, so calls need no order or
 * locking.
 */
#include "shaper/param_table.h"

#include <algorithm>

namespace {

using namespace quarnel::shaper;

// Constant-initialised, so the rows exist before any thread can ask for them and need no guard.
constexpr QNShaperParamInfo kParams[kParamCount] = {
    {0, "depth", "Depth", Percent, 0.0f, 100.0f, 100.0f, 0, nullptr, 0},
    {1, "smooth", "Smooth", Milliseconds, 0.0f, 50.0f, 2.0f, 0, nullptr, 0},
    {2, "mix", "Mix", Percent, 0.0f, 100.0f, 100.0f, 0, nullptr, 0},
    {3, "output", "Output", Decibels, -24.0f, 12.0f, 0.0f, 0, nullptr, 0},
    {4, "span", "Span", Indexed, 0.0f, 6.0f, 2.0f, 7, "1/16,1/8,1/4,1/2,1 bar,2 bars,4 bars", 0},
    {5, "trigger", "Trigger", Indexed, 0.0f, 5.0f, 0.0f, 6,
     "Host Sync,Restart on Play,Free,MIDI Clock,MIDI Note,MIDI Gate", 0},
    {6, "rate", "Rate", Hertz, 0.05f, 20.0f, 2.0f, 0, nullptr, 1},
    {7, "phase", "Phase", Degrees, 0.0f, 360.0f, 0.0f, 0, nullptr, 0},
    {8, "curve", "Curve", Indexed, 0.0f, 11.0f, 1.0f, 12,
     "Custom,Duck,Pump,Gate,Tremolo,Swell,Reverse Swell,Stutter,Flat,Saw Down,Saw Up,Triangle", 0},
    {9, "velocity", "Velocity", Percent, 0.0f, 100.0f, 0.0f, 0, nullptr, 0},
    {10, "midiChannel", "MIDI Channel", Indexed, 0.0f, 16.0f, 0.0f, 17,
     "Omni,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0},
    {11, "noteLow", "Note Low", MidiNote, 0.0f, 127.0f, 0.0f, 0, nullptr, 0},
    {12, "noteHigh", "Note High", MidiNote, 0.0f, 127.0f, 127.0f, 0, nullptr, 0},
};

// Indexed by the plain value of "span"; a bar counts as four beats whatever the time signature, so
// index 5, "2 bars", gives 8.
constexpr double kSpanBeats[kSpanCount] = {0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0};
// Repeats the entries of the "span" row's list, so both must keep the same order as the beats
// above.
constexpr const char* kSpanNames[kSpanCount] = {"1/16", "1/8", "1/4", "1/2", "1 bar", "2 bars", "4 bars"};
// Ordered like TriggerMode and the "trigger" row's list; entry 3 is "MIDI Clock", as
// kTriggerMidiClock is 3.
constexpr const char* kTriggerNames[kTriggerCount] = {"Host Sync",  "Restart on Play", "Free",
                                                      "MIDI Clock", "MIDI Note",       "MIDI Gate"};

} // namespace

extern "C" {

int QNShaperParamCountGet(void) {
    return kParamCount;
}

const QNShaperParamInfo* QNShaperParamInfoAt(unsigned index) {
    // Being unsigned, a negative argument converts to a huge index, so this single comparison
    // rejects it too.
    return index < static_cast<unsigned>(kParamCount) ? &kParams[index] : nullptr;
}

double QNShaperSpanBeats(int index) {
    // Out-of-range indices take the nearest end: -1 gives 0.25 and 9 gives 16.
    return kSpanBeats[std::clamp(index, 0, kSpanCount - 1)];
}

const char* QNShaperSpanName(int index) {
    return kSpanNames[std::clamp(index, 0, kSpanCount - 1)];
}

const char* QNShaperTriggerName(int index) {
    return kTriggerNames[std::clamp(index, 0, kTriggerCount - 1)];
}

} // extern "C"
