#pragma once

// A headless frame driver for the frame and dock tests: a recording NanoVG canvas with the test fonts, a
// host that records every edit it receives and holds the values it was given, and helpers that script the
// pointer frame by frame through PanelFrame::draw.

#include "panels/context.h"
#include "panels/dock.h"
#include "panels/frame.h"
#include "panels/panel_api.h"
#include "panels/theme.h"
#include "platform/nanovg/record/recording_canvas.h"
#include "platform/offscreen/test_fonts.h"
#include "support/noted_texts.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace quarnel::app::panels::testing {

struct Edit {
    uint32_t id;
    float value;
    int32_t phase;
};

// The host side: values by id, and the edits in arrival order. A perform stores its value, so the end of
// a gesture reads back what the host now holds.
struct RecordingHost {
    std::map<uint32_t, float> values;
    std::vector<Edit> edits;
    QNPanelCallbacks callbacks{};

    RecordingHost() {
        callbacks.user = this;
        callbacks.value = [](void* user, uint32_t id) {
            auto& host = *static_cast<RecordingHost*>(user);
            auto it = host.values.find(id);
            return it != host.values.end() ? it->second : 0.0f;
        };
        callbacks.setValue = [](void* user, uint32_t id, float value, int32_t phase) {
            auto& host = *static_cast<RecordingHost*>(user);
            host.edits.push_back({id, value, phase});
            if (phase == 1) host.values[id] = value;
        };
        for (float& option : callbacks.viewOptions)
            option = -1.0f;
    }

    std::vector<Edit> editsOf(uint32_t id) const {
        std::vector<Edit> out;
        for (const Edit& e : edits)
            if (e.id == id) out.push_back(e);
        return out;
    }
};

// Every id's edits must read begin, perform..., end, begin, ... with nothing open at the end.
inline ::testing::AssertionResult gesturesPaired(const std::vector<Edit>& edits) {
    std::map<uint32_t, bool> open;
    for (size_t i = 0; i < edits.size(); ++i) {
        const Edit& e = edits[i];
        const bool isOpen = open[e.id];
        if ((e.phase == 0 && isOpen) || (e.phase != 0 && !isOpen))
            return ::testing::AssertionFailure()
                   << "edit " << i << " (id " << e.id << ", phase " << e.phase << ") out of order";
        if (e.phase == 0) open[e.id] = true;
        if (e.phase == 2) open[e.id] = false;
    }
    for (const auto& [id, isOpen] : open)
        if (isOpen) return ::testing::AssertionFailure() << "gesture of id " << id << " never ended";
    return ::testing::AssertionSuccess();
}

// Drives whole frames. The content is a std::function called through the frame's plain function pointer.
class FrameDriver {
public:
    platform::RecordingCanvas canvas;
    PanelFrame frame;
    RecordingHost host;
    std::function<void(PanelContext&)> content;
    QNPanelInput input{};
    float width = 720;
    float height = 420;
    const char* presetName = nullptr;
    bool withCallbacks = true;
    bool withInput = true;
    const QNPanelMeter* meter = nullptr;
    bool lastResult = false;
    // What the content saw in the last frame.
    QNPanelInput seen{};
    float seenPointerX = 0;
    float seenPointerY = 0;
    bool seenInside = false;

    FrameDriver() {
        platform::registerTestFonts(canvas.vg());
        undula::testing::noteTextsOn(canvas);
        frame.isPublished = [](uint32_t id) { return id < 13; };
        frame.defaultValue = [](uint32_t) { return 0.0f; };
        frame.clock = [] { return 1.0; };
        input.x = input.y = -1.0f;
    }
    ~FrameDriver() { undula::testing::stopNotingTexts(); }
    FrameDriver(const FrameDriver&) = delete;
    FrameDriver& operator=(const FrameDriver&) = delete;

    // One frame with the current input; the host clears its one-frame flags afterwards.
    bool step() {
        canvas.clear();
        canvas.beginFrame(width, height);
        host.callbacks.presetName = presetName;
        current() = this;
        lastResult = frame.draw(canvas.vg(), width, height, withInput ? &input : nullptr,
                                withCallbacks ? &host.callbacks : nullptr, meter, &FrameDriver::drawContent,
                                nvgRGB(40, 29, 62), nvgRGB(13, 9, 23));
        current() = nullptr;
        canvas.endFrame();
        input.pressed = input.released = input.doubleClick = input.longPress = 0;
        return lastResult;
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i)
            step();
    }
    // Frames until the dock stops animating (bounded).
    void settle() {
        for (int i = 0; i < 200 && step(); ++i) {
        }
    }

    void press(float x, float y, bool doubleClick = false) {
        input.x = x;
        input.y = y;
        input.down = 1;
        input.pressed = 1;
        input.doubleClick = doubleClick ? 1 : 0;
        step();
    }
    void moveTo(float x, float y) {
        input.x = x;
        input.y = y;
        step();
    }
    void release(float x, float y) {
        input.x = x;
        input.y = y;
        input.down = 0;
        input.released = 1;
        step();
    }

    // The centre of a placed cell in view units, on the page shown.
    DockPoint centreOf(const std::string& key) const {
        for (const Dock::Placed& p : frame.dock.placed) {
            if (p.key != key) continue;
            const float pw = std::max(frame.dock.grid.w, 1.0f);
            return {p.x + static_cast<float>(p.page) * pw - frame.dock.scroll + p.w * 0.5f, p.y + p.h * 0.5f};
        }
        ADD_FAILURE() << "no cell " << key;
        return {};
    }

private:
    static FrameDriver*& current() {
        static FrameDriver* driver = nullptr;
        return driver;
    }
    static void drawContent(PanelContext& context) {
        FrameDriver* d = current();
        d->seen = context.input;
        d->seenPointerX = context.pointerX;
        d->seenPointerY = context.pointerY;
        d->seenInside = context.pointerInside;
        if (d->content) d->content(context);
    }
};

// A knob for parameter `id` whose plain value spans 0...100, as the content would declare it.
inline DockItem knob(PanelContext& context, const std::string& key, uint32_t id,
                     float defaultPosition = -1.0f) {
    DockItem item;
    item.kind = DockItemKind::Knob;
    item.key = key;
    item.label = key;
    item.value = context.value(id) / 100.0f;
    item.defaultValue = defaultPosition;
    item.ids = {id};
    item.onChange = [id](PanelContext& c, float position) { c.nudge(id, position * 100.0f); };
    return item;
}

inline DockItem menu(const std::string& key, std::vector<std::string> choices, int32_t selected,
                     std::function<void(PanelContext&, int32_t)> onChoose) {
    DockItem item;
    item.kind = DockItemKind::Menu;
    item.key = key;
    item.label = key;
    item.valueText = selected >= 0 && static_cast<size_t>(selected) < choices.size() ? choices[selected] : "";
    item.choices = std::move(choices);
    item.selected = selected;
    item.onChoose = std::move(onChoose);
    return item;
}

} // namespace quarnel::app::panels::testing
