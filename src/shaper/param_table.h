#pragma once

// The thirteen kernel parameters, described once for the kernel, the effect model and the editor. The
// table is constant for the life of the process, so every function here may run on any thread.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One read-only row. Strings and the row itself live as long as the process; nobody frees them.
typedef struct QNShaperParamInfo {
    uint32_t id;      // equals the row's index
    const char* key;  // stable lower-camel-case identifier
    const char* name; // display name
    int32_t unit;     // a ParamUnit code
    float min;
    float max;
    float def;
    int32_t listCount; // 0 for a continuous parameter
    const char* list;  // comma-separated entries, entry i stands for min + i; null without a list
    uint8_t logScale;  // 1: the host-facing normalised value is logarithmic
} QNShaperParamInfo;

// [any thread] always 13
int QNShaperParamCountGet(void);
// [any thread] the row of that id, the same pointer every time; null above 12
const QNShaperParamInfo* QNShaperParamInfoAt(unsigned index);
// [any thread] one cycle's length in beats; the index is clamped to 0-6
double QNShaperSpanBeats(int index);
// [any thread] the span's name; the index is clamped to 0-6
const char* QNShaperSpanName(int index);
// [any thread] the trigger mode's name; the index is clamped to 0-5
const char* QNShaperTriggerName(int index);

#ifdef __cplusplus
} // extern "C"

namespace quarnel::shaper {

// Unit codes, numbered like the Audio Unit parameter units so that the codes mean the same everywhere.
enum ParamUnit : int32_t {
    Indexed = 1,
    Boolean = 2,
    Percent = 3,
    Seconds = 4,
    Hertz = 8,
    MidiNote = 11,
    Decibels = 13,
    Degrees = 15,
    Milliseconds = 24,
};

// Parameter ids, the rows of the table.
enum ParamId : uint32_t {
    kParamDepth = 0,
    kParamSmooth = 1,
    kParamMix = 2,
    kParamOutput = 3,
    kParamSpan = 4,
    kParamTrigger = 5,
    kParamRate = 6,
    kParamPhase = 7,
    kParamCurve = 8,
    kParamVelocity = 9,
    kParamMidiChannel = 10,
    kParamNoteLow = 11,
    kParamNoteHigh = 12,
};

inline constexpr int kParamCount = 13;
inline constexpr int kSpanCount = 7;
inline constexpr int kTriggerCount = 6;

// Trigger modes, the plain values of "trigger".
enum TriggerMode : int32_t {
    kTriggerHostSync = 0,
    kTriggerRestartOnPlay = 1,
    kTriggerFree = 2,
    kTriggerMidiClock = 3,
    kTriggerMidiNote = 4,
    kTriggerMidiGate = 5,
};

} // namespace quarnel::shaper
#endif
