#pragma once
// The musical grid behind the curve: which transport to follow, where the current cycle sits in bars, how
// much detail fits, and which lines and bar numbers to draw. The grid is anchored once per curve cycle so it
// holds still while the playhead sweeps across it.

#include "editor/geometry.h"
#include "panels/records/panel_records.h"

#include <cstdint>

namespace quarnel::app::panels {
struct PanelContext;
}

namespace quarnel::editor {

struct ShaperPanel;

// A reading counts only while its writer has stamped it within this many seconds.
inline constexpr double kFreshSeconds = 0.5;

// Which reading the grid follows: 1 the host's (a), 2 the MIDI clock's (b), 0 none. A playing transport
// wins over a stopped one, the host over the clock. [main thread]
int32_t chooseTransport(const KSTBeatTransport& a, const KSTBeatTransport& b, double now);

// The bar position now, extrapolated from the reading's stamp (at most a quarter second either way, so a
// late or early stamp cannot throw the grid far); false while the transport stands still or is stale.
// [main thread]
bool transportPosition(const KSTBeatTransport& t, double now, double& position);

// Bars per cycle for a span in beats under the reading's time signature. [any thread]
double spanBars(double spanBeats, int32_t numerator, int32_t denominator);

// Re-anchors the grid when there is none, a new cycle began (the phase fell by more than half) or the span
// changed; the anchor snaps to a 64th of a 4/4 bar when it lies close to one. Always remembers the phase.
// [main thread]
void anchorGrid(double& anchor, double& span, float& lastPhase, double position, float phase, double bars,
                int32_t numerator);

struct GridDetail {
    bool beatLines = false;
    int32_t subdivisions = 1;
};

// How much detail the grid mode (0 Auto, 1 Bars, 2 Beats) shows at pk pixels per beat. [any thread]
GridDetail gridDetail(int32_t mode, double pixelsPerBeat, int32_t denominator);

// Every barStep-th bar line is drawn so bar lines stay at least 4 units apart; bar numbers need 28.
// [any thread]
int32_t barStepFor(double pixelsPerBar);
int32_t labelStepFor(int32_t barStep, double pixelsPerBar);

// Draws the grid into rect for this frame, or clears the anchor when there is none to draw. [main thread]
void drawBeatGrid(app::panels::PanelContext& context, ShaperPanel& panel, const Rect& rect, int32_t trigger,
                  double spanBeats, float phase);

} // namespace quarnel::editor
