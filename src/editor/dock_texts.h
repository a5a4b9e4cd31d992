#pragma once
// Value texts, knob mappings and menu selections of the shaper's dock controls. Plain functions of the
// parameter values, so the dock's wording and the knob laws are checked without drawing anything.

#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::editor {

// The value text under a knob, in the parameter's own unit. [main thread]
std::string knobText(uint32_t id, float plain);

// "C-2" for note 0, "C3" for 60, "G8" for 127; out-of-range notes are clamped. [any thread]
std::string noteName(int note);

// Knob position 0…1 of a plain value; out-of-range values sit at the knob's ends. [any thread]
float knobPosition(uint32_t id, float plain);

// Plain value of a knob position; the position is clamped to 0…1 first. [any thread]
float knobPlain(uint32_t id, float position);

// Velocity steps offered by the velocity menu, in percent.
inline constexpr int32_t kVel[5] = {0, 25, 50, 75, 100};

// Menu entry texts, selections and value texts. Selections outside the entry list mean "nothing marked".
std::vector<std::string> triggerChoices(bool receivesMidi); // [any thread]
std::vector<std::string> spanChoices();                     // [any thread]
std::vector<std::string> channelChoices();                  // [any thread]
std::string channelText(int channel);                       // [any thread]
std::vector<std::string> notesChoices();                    // [any thread]
int32_t notesSelection(int low, int high);                  // [any thread]
std::string notesText(int low, int high);                   // [any thread]
std::vector<std::string> velocityChoices();                 // [any thread]
int32_t velocitySelection(float velocity);                  // [any thread]
std::string velocityText(float velocity);                   // [any thread]

// The note range of an entry of the notes menu (entry 0 is every note).
struct NoteRange {
    int low;
    int high;
};
NoteRange notesRangeOf(int entry); // [any thread]

// Indexed parameters travel as floats; their users round them, halves away from zero.
// [any thread]
inline int roundIndex(float v) {
    if (!(v > -1e6f)) return v != v ? 0 : -1000000; // NaN reads as 0; huge values stay castable
    if (v > 1e6f) return 1000000;
    return static_cast<int>(v < 0 ? v - 0.5f : v + 0.5f);
}

} // namespace quarnel::editor
