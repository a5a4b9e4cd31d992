#pragma once
// The shaper's editor content: the object behind the effect's opaque panel pointer, and the drawing of one
// frame (curve area, wave lane, curve and points, playhead, status text, meters, dock controls).

#include "editor/geometry.h"
#include "editor/records/shaper_frame.h"
#include "panels/frame.h"
#include "panels/meters.h"
#include "shaper/curve.h"

#include <cstdint>
#include <limits>

namespace quarnel::editor {

// Content design size: the frame scales this to the view.
inline constexpr float kDesignWidth = 720.0f;
inline constexpr float kDesignHeight = 420.0f;
// The curve is sampled every two content units, but never in more segments than this.
inline constexpr int32_t kMaxCurveSamples = 1024;
// Trace columns drawn a lane, in the single and the split view alike.
inline constexpr int32_t kMaxWaveColumns = 512;

struct ShaperPanel {
    struct BarLabel {
        float x = 0.0f;
        int32_t bar = 0;
    };

    // First member, so the frame's C functions work on the same opaque pointer.
    app::panels::PanelFrame frame;
    Rect panelRect;
    Rect curveRect;
    Rect meterRect;
    int32_t dragIndex = -1;    // the point being dragged, −1 when no curve gesture is open
    QNShaperCurve dragCurve{}; // the working copy during a drag
    app::panels::SharedMeters meters;
    float scale = 0.0f; // view units per content unit of the last frame; 0 before the first
    float waveZoom = 1.0f;
    QNShaperCurve shownCurve{}; // the curve as drawn in the last frame, for the host's hit test
    double gridAnchor = std::numeric_limits<double>::quiet_NaN();
    double gridSpan = 0.0;
    float gridPhase = 0.0f;
    BarLabel barLabels[16];
    int32_t barLabelCount = 0;

    ShaperPanel();
};

// The content function the frame calls once per display frame, for the panel being drawn by
// QNShaperPanelDraw. [main thread]
void drawPanelShaper(app::panels::PanelContext& context);

// One lane of input waveform and output level, one column per trace entry. While audio runs the columns
// just after the write head stay empty, so the old cycle visibly gives way to the new one. [main thread]
void drawWaveLane(NVGcontext* vg, const Rect& rect, const float* low, const float* high, const float* out,
                  int32_t count, float phase, float zoom, bool live);

// Pure layout of the three areas for a content size, dock height and content scale. [any thread]
struct PanelLayout {
    Rect panel;
    Rect curve;
    Rect meter;
};
PanelLayout layoutPanel(float width, float height, float dockHeight, float scale);

// The wave lane's zoom target for the largest absolute trace value p: small signals are magnified up to
// eight times, loud ones never shrunk. [any thread]
float waveZoomTarget(float peak, float current);

} // namespace quarnel::editor
