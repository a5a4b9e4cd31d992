#pragma once
// Drives whole shaper-panel frames through the recording NanoVG back end with scripted pointer input, a
// host that answers parameter values from a table and remembers every edit, and a frame record.

#include "editor/records/shaper_frame.h"
#include "editor/shaper_panel.h"
#include "panels/theme.h"
#include "platform/nanovg/record/recording_canvas.h"
#include "platform/offscreen/test_fonts.h"
#include "shaper/curve.h"
#include "shaper/param_table.h"
#include "support/noted_texts.h"

#include <map>
#include <vector>

namespace quarnel::editor::testing {

struct CurveCall {
    QNShaperCurve curve;
    int32_t phase;
};

struct EditCall {
    uint32_t id;
    float value;
    int32_t phase;
};

inline QNShaperCurve curveOf(std::initializer_list<QNShaperPoint> points) {
    QNShaperCurve curve{};
    for (const QNShaperPoint& p : points)
        curve.points[curve.count++] = p;
    return curve;
}

class PanelHarness {
public:
    explicit PanelHarness(float width = 720.0f, float height = 420.0f) : width(width), height(height) {
        panel = QNShaperPanelCreate();
        for (unsigned id = 0; id < 13; ++id)
            values[id] = QNShaperParamInfoAt(id)->def;
        callbacks.user = this;
        callbacks.value = [](void* user, uint32_t id) {
            return static_cast<PanelHarness*>(user)->values[id];
        };
        callbacks.setValue = [](void* user, uint32_t id, float v, int32_t phase) {
            auto* self = static_cast<PanelHarness*>(user);
            self->edits.push_back({id, v, phase});
            if (phase == 1) self->values[id] = v;
        };
        for (float& option : callbacks.viewOptions)
            option = -1.0f;
        input.x = input.y = -1.0f;
        frame.curve = shaper::shapeCurve(8);
        frame.lastNote = -1;
        platform::registerTestFonts(canvas.vg());
        undula::testing::noteTextsOn(canvas);
    }
    ~PanelHarness() {
        undula::testing::stopNotingTexts();
        QNShaperPanelDestroy(panel);
    }
    PanelHarness(const PanelHarness&) = delete;
    PanelHarness& operator=(const PanelHarness&) = delete;

    ShaperPanel& shaper() { return *static_cast<ShaperPanel*>(panel); }

    // One frame; the host clears the one-frame flags afterwards, as the host view does.
    int32_t draw(bool withRecord = true) {
        canvas.clear();
        canvas.beginFrame(width, height);
        const int32_t more =
            QNShaperPanelDraw(panel, canvas.vg(), &input, &callbacks, withRecord ? &frame : nullptr,
                              &PanelHarness::onCurve, width, height);
        canvas.endFrame();
        input.pressed = input.released = input.doubleClick = input.longPress = 0;
        return more;
    }

    // Frames until the dock band exists, so the curve area keeps its size from then on.
    void settle() {
        for (int i = 0; i < 3; ++i)
            draw();
    }

    // Pointer at curve position (x, y), in view units.
    void pointAt(float x, float y) {
        const Rect& r = shaper().curveRect;
        const float s = shaper().scale;
        input.x = (r.x + x * r.w) * s;
        input.y = (r.y + r.h - y * r.h) * s;
    }
    void press(bool doubleClick = false) {
        input.down = 1;
        input.pressed = 1;
        input.doubleClick = doubleClick ? 1 : 0;
    }
    void release() {
        input.down = 0;
        input.released = 1;
    }
    // A double click that the host reports at once: down and up between two frames.
    void doubleClickAt(float x, float y) {
        pointAt(x, y);
        input.pressed = 1;
        input.doubleClick = 1;
        input.down = 0;
        input.released = 1;
        draw();
    }

    std::vector<int32_t> curvePhases() const {
        std::vector<int32_t> phases;
        for (const CurveCall& call : curveCalls)
            phases.push_back(call.phase);
        return phases;
    }

    platform::RecordingCanvas canvas;
    float width;
    float height;
    void* panel = nullptr;
    QNPanelInput input{};
    QNPanelCallbacks callbacks{};
    QNShaperFrame frame{};
    std::map<uint32_t, float> values;
    std::vector<EditCall> edits;
    std::vector<CurveCall> curveCalls;

private:
    static void onCurve(void* owner, const QNShaperCurve* curve, int32_t phase) {
        auto* self = static_cast<PanelHarness*>(owner);
        self->curveCalls.push_back({*curve, phase});
    }
};

} // namespace quarnel::editor::testing
