#pragma once

// The record through which the shaper effect feeds its panel each frame, the callback through which the
// panel hands edited curves back, and the panel's C entry points that the effect calls. The record is
// built and read on the editor's thread within one call; it holds snapshots and pointers to the effect's
// own display copies, never live audio-thread memory.

#include "panels/records/panel_records.h"
#include "shaper/curve.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct NVGcontext;

// Built by the effect for each frame; read-only for the panel.
typedef struct QNShaperFrame {
    QNShaperCurve curve; // the factory shape selected by "curve", or the custom curve
    // Display traces of the last cycle, each `columns` entries, column i covering phase i / columns.
    // Any may be null; they stay valid until the effect's next meter poll.
    const float* minLeft;
    const float* maxLeft;
    const float* minRight;
    const float* maxRight;
    const float* outPeak; // largest output magnitude
    int32_t columns;      // the effect passes 512
    float phase;          // playhead within the cycle, 0...1
    int32_t audioActive;  // audio was processed within the last 0.5 s
    float peak[4];        // since the previous frame: input L, input R, output L, output R (linear)
    float level[4];       // RMS, same order
    int32_t hasSecond;    // peak2 and level2 are valid (the effect always sets 1)
    float peak2[4];       // input mid, input side, output mid, output side
    float level2[4];      // RMS, same order
    float tempo;          // beats per minute for the status text; 0 or less when none
    int32_t hostTempoValid;
    int32_t clockRunning;
    int32_t noteHeld;
    int32_t lastNote; // -1 when none
    int32_t receivesMidi;
} QNShaperFrame;

// An edited curve from the panel: owner is the callbacks' user pointer (null without callbacks), phase
// 0 begins an edit gesture, 1 performs, 2 ends.
typedef void (*QNShaperCurveCallback)(void* owner, const QNShaperCurve* curve, int32_t phase);

// [main thread] a new panel object
void* QNShaperPanelCreate(void);

// [main thread] nothing for null
void QNShaperPanelDestroy(void* panel);

// [main thread] draws one frame in a view of width x height view units; any pointer may be null.
// Returns 1 when another frame is wanted.
int32_t QNShaperPanelDraw(void* panel, struct NVGcontext* vg, const QNPanelInput* input,
                          const QNPanelCallbacks* callbacks, const QNShaperFrame* frame,
                          QNShaperCurveCallback setCurve, float width, float height);

// [main thread] what lies under a view-unit position: a point index, -1 for the curve area, less than -1
// elsewhere; outX, outY receive the curve position.
int32_t QNShaperPanelHit(void* panel, float* outX, float* outY, float px, float py);

#ifdef __cplusplus
} // extern "C"
#endif
