#pragma once

// The input/output level meters: ballistics that turn per-frame snapshots into a steady display, and the
// C helpers that draw the bars and the decibel scale.

#include "nanovg.h"

#include <cstdint>

namespace quarnel::plugins {

struct PluginInstance {
    // One meter snapshot, linear amplitudes as measured by the kernel.
    struct InsertMeter {
        bool active = false;     // the values are valid (audio is running)
        float peak[4] = {};      // input left, input right, output left, output right
        float level[4] = {};     // RMS of the same four
        float gainReduction = 0; // dB, 0 or negative
        bool hasSecond = false;  // peak2/level2 are valid
        float peak2[4] = {};     // input mid, input side, output mid, output side
        float level2[4] = {};
    };
};

} // namespace quarnel::plugins

extern "C" {

// Display state of one bar, levels in dB.
typedef struct KSTMeterChannel {
    float peakDb;
    float levelDb;
    float holdDb;
    float holdAge; // seconds since the hold last took the peak
    int32_t clip;  // sticky
} KSTMeterChannel;

// The scale of a meter and its colours.
typedef struct KSTMeterStyle {
    float topDb;
    float bottomDb;
    float zone1Db;
    float zone2Db;
    float zone3Db;
    float refDb;
    NVGcolor trough;
    NVGcolor outline;
    NVGcolor tickColour;
    NVGcolor refTickColour;
    NVGcolor holdColour;
    NVGcolor overColour;
    NVGcolor clipOffColour;
    NVGcolor zoneColours[4]; // from the lowest zone up
    NVGcolor edgeColour;
} KSTMeterStyle;

// The scale's ticks in dB, top down; only those within a style's bottom..top are drawn.
extern const float kst_meter_ticks[9];

// [main thread] Draws `count` bars side by side from `count` consecutive channels. Null vg or channels,
// or count <= 0, draws nothing.
void kst_ui_meter_column(NVGcontext* vg, float x, float y, float w, float h, const KSTMeterChannel* channels,
                         int32_t count, float topDb, float bottomDb, float hairline);

// [main thread] Draws the scale's ticks along a bar's edge, one hairline thick; a negative length draws
// them to the left of x.
void kst_meter_draw_ticks(NVGcontext* vg, const KSTMeterStyle* style, float x, float y, float h, float length,
                          float hairline);

// [main thread] Fills a bar up to levelDb in the style's zone colours, with a bright rim on its left side.
void kst_meter_fill_zones(NVGcontext* vg, const KSTMeterStyle* style, float x, float y, float w, float h,
                          float levelDb, float alpha);

} // extern "C"

namespace quarnel::app::panels {

// [any thread] The style the shaper's meters use: top 3, bottom -60, zones -12/-3/0, reference -18.
KSTMeterStyle shaperMeterStyle();

struct SharedMeters {
    struct Rect {
        float x = 0;
        float y = 0;
        float w = 0;
        float h = 0;
    };

    // Input L, R, M, S, then output L, R, M, S.
    KSTMeterChannel channels[8] = {};
    float gainReductionDb = 0;     // displayed, positive
    float gainReductionHoldDb = 0; // its held maximum
    double lastTime = 0;           // seconds, 0 before the first update
    bool initialised = false;
    bool hasSecond = false;
    // The letters under the bars, for the content; draw() records where it put them.
    mutable Rect stripRect;

    // [main thread] Advances the display by one frame; `now` in seconds of the steady clock.
    void update(const plugins::PluginInstance::InsertMeter& meter, double now, float releaseDbPerSec,
                bool holdPeaks);

    // [main thread] Draws both columns, the scale, the readouts and the captions into rect (content units).
    void draw(NVGcontext* vg, Rect rect, const KSTMeterStyle& style, bool showGainReduction,
              float gainReductionRange, NVGcolor gainReductionColour, NVGcolor bright, NVGcolor dim) const;
};

} // namespace quarnel::app::panels
