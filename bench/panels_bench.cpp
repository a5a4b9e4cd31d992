// One whole editor frame through the panel framework: background, content with the shared meters, a dock
// of ten controls (eight knobs and two menus) with its page selector and the preset selector, drawn into
// the recording back end so the figure is the framework's CPU cost without a GPU.

#include "panels/context.h"
#include "panels/dock.h"
#include "panels/frame.h"
#include "panels/meters.h"
#include "platform/nanovg/record/recording_canvas.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>

namespace {

using namespace quarnel::app::panels;

// State that has to outlive a single frame: the frame object, the meters and the clock that drives
// them.
struct BenchPanel {
    PanelFrame frame; // first member, as the effect's panel object has it
    SharedMeters meters;
    double now = 0;
};

// drawContent receives only the PanelContext, so it reaches its meters and clock through this
// pointer. It must be set before the first draw, since drawContent dereferences it unchecked.
BenchPanel* gPanel = nullptr;

void drawContent(PanelContext& c) {
    quarnel::plugins::PluginInstance::InsertMeter m;
    m.active = true;
    for (int i = 0; i < 4; ++i) {
        // Peaks climb by channel, 0.5, 0.6, 0.7 and 0.8, over one shared level of 0.3.
        m.peak[i] = 0.5f + 0.1f * static_cast<float>(i);
        m.level[i] = 0.3f;
    }
    // A synthetic clock: each frame moves the meters on by 1/120 s however long the drawing really
    // took.
    gPanel->now += 1.0 / 120.0;
    gPanel->meters.update(m, gPanel->now, 144.0f, false);
    gPanel->meters.draw(c.vg, {c.width - 68, 60, 52, c.height - c.dockHeight - 90}, shaperMeterStyle(), false,
                        0, nvgRGBA(0, 0, 0, 0), nvgRGBAf(1, 1, 1, 0.94f), nvgRGBAf(1, 1, 1, 0.4f));
    c.dockInsetRight = 66;

    c.groupNames = {{0, "TIMING"}, {2, "SHAPE"}};
    static const char* const knobs[8] = {"RATE", "PHASE",  "DEPTH", "SMOOTH",
                                         "MIX",  "OUTPUT", "WIDTH", "TILT"};
    for (int k = 0; k < 10; ++k) {
        DockItem item;
        // Tags match the group names set above: the two menus, RATE and PHASE go under TIMING, the
        // other six knobs under SHAPE.
        item.tag = k < 4 ? 0 : 2;
        if (k == 0 || k == 1) {
            item.kind = DockItemKind::Menu;
            item.key = k == 0 ? "trigger" : "span";
            item.label = k == 0 ? "TRIGGER" : "SPAN";
            item.choices = {"Host Sync", "Restart on Play", "Free"};
            item.selected = 0;
            item.valueText = "Host Sync";
            item.onChoose = [](PanelContext& ctx, int32_t i) { ctx.set(5, static_cast<float>(i)); };
        } else {
            // Items 2 to 9 become ids 0 to 7, which also index the knob names; item 4, for
            // instance, is id 2, DEPTH.
            const uint32_t id = static_cast<uint32_t>(k - 2);
            item.key = knobs[k - 2];
            item.label = knobs[k - 2];
            item.value = c.value(id) / 100.0f;
            item.valueText = "50 %";
            item.defaultValue = 1.0f;
            item.ids = {id};
            // The id is captured by value because the handler moves away with the item and must
            // not refer to this pass's locals.
            item.onChange = [id](PanelContext& ctx, float v) { ctx.nudge(id, v * 100.0f); };
        }
        c.dockItem(std::move(item));
    }
}

void BM_PanelFrameWithDockAndMeters(benchmark::State& state) {
    quarnel::platform::RecordingCanvas canvas;
    NVGcontext* vg = canvas.vg();
    nvgCreateFont(vg, "sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    nvgCreateFont(vg, "sans-bold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");

    BenchPanel panel;
    panel.frame.isPublished = [](uint32_t id) { return id < 13; };
    panel.frame.defaultValue = [](uint32_t) { return 0.0f; };
    gPanel = &panel;

    QNPanelCallbacks callbacks{};
    // Ids 0 to 7 yield 0 to 70, which a knob's division by 100 turns into 0 to 0.7.
    callbacks.value = [](void*, uint32_t id) { return 10.0f * static_cast<float>(id % 10); };
    // Writes are dropped, so the values stay the same from frame to frame.
    callbacks.setValue = [](void*, uint32_t, float, int32_t) {};
    for (float& option : callbacks.viewOptions)
        option = -1.0f;
    callbacks.presetName = "Pump";
    QNPanelInput input{};
    input.x = 200;
    input.y = 100;

    const auto frame = [&] {
        // Clearing first keeps the recording from growing over the iterations.
        canvas.clear();
        canvas.beginFrame(720, 420);
        const bool busy = panel.frame.draw(vg, 720, 420, &input, &callbacks, nullptr, drawContent,
                                           nvgRGB(40, 29, 62), nvgRGB(13, 9, 23));
        canvas.endFrame();
        return busy;
    };
    for (int i = 0; i < 3; ++i)
        frame(); // the band is sized from the frame before
    for (auto _ : state)
        benchmark::DoNotOptimize(frame());
    // Read after the loop, so it describes the last frame drawn.
    state.counters["calls"] = static_cast<double>(canvas.calls().size());
    // The panel is a local, so the global must not keep its address past this function.
    gPanel = nullptr;
}
BENCHMARK(BM_PanelFrameWithDockAndMeters)->Unit(benchmark::kMicrosecond);

} // namespace
