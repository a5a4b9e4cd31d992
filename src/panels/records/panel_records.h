#pragma once

// Plain C records that cross between the native host view, the effect and the panel, and the beat slot
// through which the audio side publishes musical time to the editor without locks. Everything here is
// C-compatible plain data; positions and sizes are in view units.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Pointer state, written by the host and read once per frame; the panel works on a copy.
typedef struct QNPanelInput {
    float x;             // -1 before the pointer was ever seen
    float y;             // -1 before the pointer was ever seen
    int32_t down;        // 1 while the primary button is held
    int32_t pressed;     // went down since the previous frame
    int32_t released;    // went up since the previous frame
    int32_t doubleClick; // the last press was a double click
    int32_t reserved;    // not read by the panel; the host leaves it 0
    int32_t longPress;   // 1 in the frame in which a held press becomes a long press
    float zoom;          // pinch-zoom amount collected since the previous frame
} QNPanelInput;

struct KSTBeatSlot;

// Host parameter value, by id.
typedef float (*QNPanelValueFn)(void* user, uint32_t id);
// Edit of a host parameter: phase 0 begins a gesture, 1 performs a change, 2 ends the gesture.
typedef void (*QNPanelSetValueFn)(void* user, uint32_t id, float value, int32_t phase);
// Copies up to max recent samples of a display tap into left and right; returns how many were copied.
typedef size_t (*QNPanelCopyTapFn)(void* user, int32_t tap, float* left, float* right, size_t max);

// Host functions and per-frame host data, built by the host before every frame. Zero fields select the
// panel's defaults (48000 Hz, no folds, no header text).
typedef struct QNPanelCallbacks {
    void* user; // the host's opaque pointer, passed back to every callback
    QNPanelValueFn value;
    QNPanelSetValueFn setValue;
    QNPanelCopyTapFn copyTap;      // null when the effect has no tap
    double sampleRate;             // 0 when not given
    int32_t splitView;             // nonzero when the split-channel view is on
    float viewOptions[13];         // view options 900...912 in id order; negative = not set
    const char* presetName;        // UTF-8, or null
    float pixelScale;              // device pixels per view unit; 0 when not given
    float foldY[2];                // horizontal fold band, used only when the second exceeds the first
    int32_t foldYOn;               // the dock keeps clear of the vertical fold
    struct KSTBeatSlot* beatSlots; // the effect's two beat transport slots, or null
    float foldX[2];                // vertical fold band, used only when the second exceeds the first
    int32_t foldXOn;               // fold-aside request when no foldX band is given
    const char* title;             // UTF-8, or null
    const char* subtitle;          // UTF-8, or null
    float meterColumnPt;           // width of the meter column in points
} QNPanelCallbacks;

// A meter snapshot, laid out like the panel context's InsertMeter with its flags as 32-bit integers.
typedef struct QNPanelMeter {
    int32_t active;
    float peak[4];
    float level[4];
    float gainReduction;
    int32_t hasSecond;
    float peak2[4];
    float level2[4];
} QNPanelMeter;

// A musical-time reading.
typedef struct KSTBeatTransport {
    int32_t source;       // 0: no valid transport; 1 host transport, 2 MIDI clock (readers test against 0)
    int32_t playing;      // nonzero while the transport runs
    int32_t numerator;    // 4 when not given
    int32_t denominator;  // 4 when not given
    double tempo;         // beats per minute
    double position;      // bars at positionTime; bar 0 starts at 0
    double barsPerSecond; // rate of position; 0 when stopped
    double positionTime;  // host clock at which position held
    double updateTime;    // host clock of the write
} KSTBeatTransport;

// One single-writer slot. The sequence is even while stable and odd while being written; it is an atomic
// 32-bit counter touched only through kst_beat_write and kst_beat_read (or atomic operations to the same
// effect), never by plain loads and stores. A zeroed slot is a valid, never-written slot.
typedef struct KSTBeatSlot {
    uint32_t sequence;
    KSTBeatTransport transport;
} KSTBeatSlot;

// [any thread] the host clock in seconds: the system's monotonic clock, shared by writers and readers
double kst_beat_host_seconds(void);

// [any thread] the slot's single writer publishes a reading: sequence + 1, the fields, sequence + 2.
// Null slot or transport: nothing happens.
void kst_beat_write(KSTBeatSlot* slot, const KSTBeatTransport* transport);

// [any thread] copies a consistent reading into out, or leaves out as the caller initialised it when the
// slot stays odd or keeps changing for 8 attempts. Never blocks. Null slot or out: nothing happens.
void kst_beat_read(const KSTBeatSlot* slot, KSTBeatTransport* out);

#ifdef __cplusplus
} // extern "C"
#endif
